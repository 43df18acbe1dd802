// FFNN's network region: four weight matrices in constant-buffer order (which puts
// layer 1's matrix last), then the four bias vectors in layer order. No literal pool.
#pragma once

#include <cstddef>

#include "weights/layout_types.h"

namespace velunor::ffnn_layout {

inline constexpr std::size_t kInputs = 772;
inline constexpr std::size_t kHidden = 2048;
inline constexpr std::size_t kOutputs = 1024;

// Weight matrices [in][out], constant buffers 0..3.
inline constexpr image::TensorShape kW2Shape{1, kHidden, kHidden};   // buffer 0
inline constexpr image::TensorShape kW3Shape{1, kHidden, kHidden};   // buffer 1
inline constexpr image::TensorShape kW4Shape{1, kHidden, kOutputs};  // buffer 2
inline constexpr image::TensorShape kW1Shape{1, kInputs, kHidden};   // buffer 3

inline constexpr std::size_t kW2 = 0;
inline constexpr std::size_t kW3 = kW2 + kW2Shape.bytes();
inline constexpr std::size_t kW4 = kW3 + kW3Shape.bytes();
inline constexpr std::size_t kW1 = kW4 + kW4Shape.bytes();
inline constexpr std::size_t kConstantBytes = kW1 + kW1Shape.bytes();

inline constexpr std::size_t kVectorsBegin = kConstantBytes;
inline constexpr std::size_t kB1 = kVectorsBegin;
inline constexpr std::size_t kB2 = kB1 + image::VectorBytes(kHidden);
inline constexpr std::size_t kB3 = kB2 + image::VectorBytes(kHidden);
inline constexpr std::size_t kB4 = kB3 + image::VectorBytes(kHidden);
inline constexpr std::size_t kPoolBegin = kB4 + image::VectorBytes(kOutputs);  // empty pool
inline constexpr std::size_t kRegionBytes = kPoolBegin;

static_assert(kW2Shape.bytes() == 16777216 && kW4Shape.bytes() == 8388608 &&
              kW1Shape.bytes() == 6324224);
static_assert(kW3 == 0x1000000 && kW4 == 0x2000000 && kW1 == 0x2800000);
static_assert(kW1 == 41943040);
static_assert(kConstantBytes == 48267264);
static_assert(kB1 == 0x2E08000 && kB2 == 0x2E0A000 && kB3 == 0x2E0C000 && kB4 == 0x2E0E000);
static_assert(kRegionBytes == 0x2E0F000 && kRegionBytes - kVectorsBegin == 28672);

}  // namespace velunor::ffnn_layout
