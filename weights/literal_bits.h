// Bit patterns of the literal constants that the elementwise arithmetic uses. The
// literal pools of the weight image hold these words; the primitives read them from
// there, and the generator, the validator and the tests take them from here.
#pragma once

#include <cstdint>
#include <cstring>

namespace velunor::literal_bits {

// Fast tanh: a rational approximation on [-9, 9], the input itself below the bound.
constexpr std::uint32_t kTanhNumerator[7] = {0xA59F25C0, 0x2A61337E, 0xAEBD37FF, 0x335C0041,
                                             0x3779434A, 0x3A270DED, 0x3BA059DC};  // a0..a6
constexpr std::uint32_t kTanhDenominator[4] = {0x35A0D3D8, 0x38F895D6, 0x3B14AA05,
                                               0x3BA059DD};  // b0..b3
constexpr std::uint32_t kMinusNine = 0xC1100000;
constexpr std::uint32_t kNine = 0x41100000;
constexpr std::uint32_t kTanhSmallBound = 0x39D1B717;  // 0.0004
constexpr std::uint32_t kAbsMask = 0x7FFFFFFF;

// Inverse deviation: one Newton step from the reciprocal-square-root estimate.
constexpr std::uint32_t kEpsilon = 0x3A83126F;  // 0.001
constexpr std::uint32_t kMinusThree = 0xC0400000;
constexpr std::uint32_t kMinusHalf = 0xBF000000;

// Fast exp: 2^n times a polynomial of the reduced argument.
constexpr std::uint32_t kExpLow = 0xC2AF999A;   // -87.8
constexpr std::uint32_t kExpHigh = 0x42B1999A;  // 88.8
constexpr std::uint32_t kLog2e = 0x3FB8AA3B;    // 1/ln 2
constexpr std::uint32_t kHalf = 0x3F000000;
constexpr std::uint32_t kMinus127 = 0xC2FE0000;
constexpr std::uint32_t kPlus127 = 0x42FE0000;
constexpr std::uint32_t kLn2High = 0x3F318000;         // C1
constexpr std::uint32_t kLn2Low = 0xB95E8083;          // C2
constexpr std::uint32_t kNegatedLn2High = 0xBF318000;  // -C1
constexpr std::uint32_t kNegatedLn2Low = 0x395E8083;   // -C2
constexpr std::uint32_t kExpPolynomial[5] = {0x39506967, 0x3AB743CE, 0x3C088908, 0x3D2AA9C1,
                                             0x3E2AAAAA};  // p0..p4
constexpr std::uint32_t kOne = 0x3F800000;

// Output functions and residual sums.
constexpr std::uint32_t kSigmoidOffset = 0x3EFAE148;  // 0.49
constexpr std::uint32_t kThree = 0x40400000;

inline float AsFloat(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace velunor::literal_bits
