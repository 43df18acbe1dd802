// The eight-lane forms of the elementwise primitives give the four-lane forms' bits,
// lane for lane, over a sweep of the whole float range and the special values;
// skipped where the processor has no AVX.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "graphs/simd/elementwise.h"
#include "graphs/simd/f32x8.h"
#include "platform/cpu_features.h"

namespace {

using velunor::simd::DefaultTanhLiterals4;
using velunor::simd::TanhLiterals4;

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Every 4093rd bit pattern (both signs, zeros, subnormals, infinities and NaNs
// included), then the values around the clamp and the small-argument bound.
std::vector<float> Sweep() {
  std::vector<float> values;
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4093) {
    float value;
    const std::uint32_t pattern = static_cast<std::uint32_t>(bits);
    std::memcpy(&value, &pattern, sizeof value);
    values.push_back(value);
  }
  for (float edge : {9.0f, -9.0f, 3.99999990e-04f, -3.99999990e-04f, 0.0f, -0.0f, 0.5f,
                     std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN()}) {
    for (int step = -8; step <= 8; ++step) {
      std::uint32_t bits = Bits(edge) + static_cast<std::uint32_t>(step);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      values.push_back(value);
    }
  }
  while (values.size() % 8 != 0) values.push_back(0.0f);
  return values;
}

VELUNOR_AVX void FastTanhEightLanes(const float* in, float* out, std::size_t count, const TanhLiterals4& k) {
  const velunor::simd::TanhLiterals8 wide = velunor::simd::WidenTanhLiterals(k);
  for (std::size_t i = 0; i < count; i += 8)
    velunor::simd::StoreUnaligned8(out + i, velunor::simd::FastTanh(velunor::simd::LoadUnaligned8(in + i), wide));
}

TEST(EightLanes, FastTanhGivesTheFourLaneBits) {
  if (!velunor::CpuHasAvx()) GTEST_SKIP() << "no AVX on this processor";
  const std::vector<float> in = Sweep();
  std::vector<float> wide(in.size()), narrow(in.size());
  const TanhLiterals4 k = DefaultTanhLiterals4();
  FastTanhEightLanes(in.data(), wide.data(), in.size(), k);
  for (std::size_t i = 0; i < in.size(); i += 4)
    velunor::simd::StoreUnaligned4(narrow.data() + i, velunor::simd::FastTanh(velunor::simd::LoadUnaligned4(in.data() + i), k));
  for (std::size_t i = 0; i < in.size(); ++i)
    ASSERT_EQ(Bits(wide[i]), Bits(narrow[i])) << "input bits 0x" << std::hex << Bits(in[i]);
}

}  // namespace
