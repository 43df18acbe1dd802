// The embedded weight image: one read-only copy per process, in the library's
// read-only data, at an address aligned to at least 4,096 bytes.
#pragma once

#include <cstddef>

namespace velunor {

constexpr std::size_t kWeightImageBytes = 235865624;

// Base address of the embedded image.
const unsigned char* EmbeddedWeightImage();

}  // namespace velunor
