// DURNN's network region: three weight matrices in constant-buffer order, the hidden
// bias and the weight vectors of heads C and D, head B's bias, then the literal pool.
// Its fast tanh literals are CNN1's splats and its fast exp 0.5 is CNN2's single
// 0.5; they are not repeated here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "weights/layout_types.h"

namespace velunor::durnn_layout {

inline constexpr std::size_t kInputs = 786;
inline constexpr std::size_t kHidden = 256;
inline constexpr std::size_t kHeadWidth = 5;  // heads A and B

inline constexpr image::TensorShape kWHShape{1, kInputs, kHidden};     // buffer 0
inline constexpr image::TensorShape kWBShape{1, kHidden, kHeadWidth};  // buffer 2
inline constexpr image::TensorShape kWAShape{1, kHidden, kHeadWidth};  // buffer 3

inline constexpr std::size_t kWH = 0;
inline constexpr std::size_t kWB = kWH + kWHShape.bytes();
inline constexpr std::size_t kWA = kWB + kWBShape.bytes();
inline constexpr std::size_t kConstantBytes = kWA + kWAShape.bytes();

inline constexpr std::size_t kVectorsBegin = kConstantBytes;
inline constexpr std::size_t kBH = kVectorsBegin;
inline constexpr std::size_t kWC = kBH + image::VectorBytes(kHidden);
inline constexpr std::size_t kWD = kWC + image::VectorBytes(kHidden);
inline constexpr std::size_t kBB = kWD + image::VectorBytes(kHidden);
// bB holds 5 floats; zero bytes pad it to the next multiple of 16.
inline constexpr std::size_t kBBZeroPad = kBB + image::VectorBytes(kHeadWidth);
inline constexpr std::size_t kBBZeroPadBytes = 12;

inline constexpr std::size_t kPoolBegin = kBBZeroPad + kBBZeroPadBytes;
inline constexpr std::size_t kCcSplat = kPoolBegin;
inline constexpr std::size_t kCc = kCcSplat + image::kSplatBytes;
inline constexpr std::size_t kExpLow = kCc + 4;
inline constexpr std::size_t kExpHigh = kExpLow + 4;
inline constexpr std::size_t kLog2e = kExpHigh + 4;
inline constexpr std::size_t kMinus127 = kLog2e + 4;
inline constexpr std::size_t kPlus127 = kMinus127 + 4;
inline constexpr std::size_t kLn2High = kPlus127 + 4;
inline constexpr std::size_t kLn2Low = kLn2High + 4;
inline constexpr std::size_t kExpPolynomial = kLn2Low + 4;  // p0; p_i at +4*i
inline constexpr std::size_t kOne = kExpPolynomial + 5 * 4;
inline constexpr std::size_t kOneZeroPad = kOne + 4;        // zero up to the cD splat
inline constexpr std::size_t kOneZeroPadBytes = 8;
inline constexpr std::size_t kCdSplat = kOneZeroPad + kOneZeroPadBytes;
inline constexpr std::size_t kCd = kCdSplat + image::kSplatBytes;
inline constexpr std::size_t kHeadABias = kCd + 4;  // bA[0..4] consecutive
inline constexpr std::size_t kPointOne = kHeadABias + kHeadWidth * 4;
inline constexpr std::size_t kFive = kPointOne + 4;
inline constexpr std::size_t kNegatedLn2High = kFive + 4;
inline constexpr std::size_t kNegatedLn2Low = kNegatedLn2High + 4;
inline constexpr std::size_t kRegionBytes = kNegatedLn2Low + 4;

// Literal values of this network (bit patterns of float32).
inline constexpr std::uint32_t kCcBits = 0x4048570B;  // 3.13031268, head C bias
inline constexpr std::uint32_t kCdBits = 0x407FD2B7;  // 3.99723601, head D bias
inline constexpr std::uint32_t kHeadABiasBits[kHeadWidth] = {0x3FB5EC26, 0x3FC48745, 0x3FBA8808,
                                                             0x3FC3EB54, 0x3FBC5017};
inline constexpr std::uint32_t kPointOneBits = 0x3DCCCCCD;  // 0.1
inline constexpr std::uint32_t kFiveBits = 0x40A00000;      // 5.0

static_assert(kWHShape.bytes() == 804864 && kWBShape.bytes() == 5120);
static_assert(kWB == 0xC4800 && kWA == 0xC5C00 && kConstantBytes == 815104);
static_assert(kBH == 0xC7000 && kWC == 0xC7400 && kWD == 0xC7800 && kBB == 0xC7C00);
static_assert(kBBZeroPad == 0xC7C14 && kPoolBegin == 0xC7C20 && kPoolBegin - kVectorsBegin == 3104);
static_assert(kCc == 0xC7C30 && kExpLow == 0xC7C34 && kExpHigh == 0xC7C38 && kLog2e == 0xC7C3C);
static_assert(kMinus127 == 0xC7C40 && kPlus127 == 0xC7C44 && kLn2High == 0xC7C48 &&
              kLn2Low == 0xC7C4C);
static_assert(kExpPolynomial == 0xC7C50 && kOne == 0xC7C64 && kOneZeroPad == 0xC7C68);
static_assert(kCdSplat == 0xC7C70 && kCd == 0xC7C80 && kHeadABias == 0xC7C84);
static_assert(kPointOne == 0xC7C98 && kFive == 0xC7C9C && kNegatedLn2High == 0xC7CA0 &&
              kNegatedLn2Low == 0xC7CA4);
static_assert(kRegionBytes == 0xC7CA8 && kRegionBytes - kPoolBegin == 136);
static_assert(kCcSplat % 16 == 0 && kCdSplat % 16 == 0);

}  // namespace velunor::durnn_layout
