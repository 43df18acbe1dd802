// Checks that a candidate weight image has the exact size and holds every literal
// word and zero gap of the layout; the trained values in between are free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velunor::image {

struct ImageMismatch {
  std::size_t offset;  // first byte that differs (the file size when the file is short)
  std::string message;
};

// The first place where `data` (of `size` bytes) departs from the layout, if any.
std::optional<ImageMismatch> FindFirstMismatch(const unsigned char* data, std::size_t size);

}  // namespace velunor::image
