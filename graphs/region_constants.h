// Addresses of constants in the weight image: a constant lies at the image base plus
// its network region's offset plus its offset inside the region.
#pragma once

#include <cstddef>

#include "weights/image_regions.h"

namespace velunor {

inline const float* ConstantAt(const unsigned char* imageBase, const image::Region& region,
                               std::size_t offset) {
  return reinterpret_cast<const float*>(imageBase + region.imageOffset + offset);
}

}  // namespace velunor
