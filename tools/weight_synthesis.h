// Synthetic weights shaped like a trained voice: every item of the image filled from
// a seed, so that each layer stays in a healthy range for standard-normal input.
// Deterministic: the same seed gives the same bytes. Each item draws from its own
// stream, seeded from the image seed and the item's offset.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "weights/image_manifest.h"
#include "weights/image_regions.h"

namespace velunor::synthesis {

inline constexpr std::uint64_t kDefaultSeed = 0x76656C756E6F7231ull;

// Contents of CNN1's reserved up2 entries: large enough to wreck any result that read them.
inline constexpr float kReservedValue = 1.0e30f;

inline std::uint64_t SplitMix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// xoshiro256**: fast, and good enough for synthetic weights.
class Random {
 public:
  explicit Random(std::uint64_t seed) {
    for (std::uint64_t& word : s_) word = SplitMix64(seed);
  }
  std::uint64_t Next() {
    const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }
  // Uniform on [0, 1).
  float Uniform() { return static_cast<float>(Next() >> 40) * (1.0f / 16777216.0f); }
  // Approximately standard normal: a sum of four uniforms, rescaled (bounded by +-3.46).
  float Normal() {
    const std::uint64_t r = Next();
    const std::uint32_t sum = static_cast<std::uint32_t>(r & 0xFFFF) + static_cast<std::uint32_t>((r >> 16) & 0xFFFF) +
                              static_cast<std::uint32_t>((r >> 32) & 0xFFFF) + static_cast<std::uint32_t>(r >> 48);
    return (static_cast<float>(sum) - 131070.0f) * (1.7320508f / 65536.0f);
  }

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4];
};

inline float PlausibleVariance(Random& r) { return 0.5f + 1.5f * r.Uniform(); }
inline float PlausibleGamma(Random& r) { return 0.8f + 0.4f * r.Uniform(); }

inline float SynthesiseValue(const image::ImageItem& item, Random& r) {
  using image::Fill;
  switch (item.fill) {
    case Fill::kWeights: return item.deviation * r.Normal();
    case Fill::kVariance: return PlausibleVariance(r);
    case Fill::kBias: return 0.05f * r.Normal();
    case Fill::kGamma: return PlausibleGamma(r);
    case Fill::kBeta: return 0.1f * r.Normal();
    case Fill::kMean: return 0.1f * r.Normal();
    case Fill::kInverseDeviation: return 1.0f / std::sqrt(PlausibleVariance(r) + 0.001f);
    case Fill::kFoldedScale: {
      const float gamma = PlausibleGamma(r);
      return gamma / std::sqrt(PlausibleVariance(r) + 0.001f);
    }
    case Fill::kFoldedShift: return 0.1f * r.Normal();
    case Fill::kReserved: return kReservedValue;
    case Fill::kOutputA: return 0.1f + 0.3f * r.Uniform();
    case Fill::kOutputQ: return 0.03f * r.Normal();
    case Fill::kOutputB: return 0.001f * r.Uniform();
    case Fill::kZero:
    case Fill::kLiteral: break;
  }
  return 0.0f;
}

// Writes `item` into the image at `image + item.offset`.
inline void SynthesiseItem(const image::ImageItem& item, std::uint64_t seed, unsigned char* image) {
  unsigned char* out = image + item.offset;
  const std::size_t words = item.bytes / 4;
  if (image::IsFixed(item.fill)) {
    const std::uint32_t word = item.fill == image::Fill::kLiteral ? item.bits : 0;
    for (std::size_t i = 0; i < words; ++i) std::memcpy(out + 4 * i, &word, 4);
    return;
  }
  std::uint64_t mix = seed ^ (item.offset * 0xD1B54A32D192ED03ull);
  Random r(SplitMix64(mix));
  std::vector<float> values(words);
  for (float& v : values) v = SynthesiseValue(item, r);
  std::memcpy(out, values.data(), item.bytes);
}

// The whole image for `seed`.
inline std::vector<unsigned char> SynthesiseImage(std::uint64_t seed = kDefaultSeed) {
  std::vector<unsigned char> image(image::kImageBytes);
  for (const image::ImageItem& item : image::ImageManifest()) SynthesiseItem(item, seed, image.data());
  return image;
}

}  // namespace velunor::synthesis
