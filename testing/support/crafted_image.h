// A writable, 4,096-byte aligned copy of the embedded weight image, for running a
// network on changed constants.
#pragma once

#include <cstddef>

#include "weights/image_regions.h"

namespace velunor::testing {

class CraftedImage {
 public:
  CraftedImage();
  ~CraftedImage();
  CraftedImage(const CraftedImage&) = delete;
  CraftedImage& operator=(const CraftedImage&) = delete;

  const unsigned char* base() const { return bytes_; }
  // The float at a region offset.
  float* at(const image::Region& region, std::size_t offset) {
    return reinterpret_cast<float*>(bytes_ + region.imageOffset + offset);
  }
  // Multiplies the literal at a region offset (a splat of four lanes, or one value) by
  // a factor that differs for each call, so that every changed literal has its own value.
  void Perturb(const image::Region& region, std::size_t offset, int lanes);

 private:
  unsigned char* bytes_;
  int perturbed_ = 0;
};

// The float at a region offset of any image.
float ImageFloat(const unsigned char* image, const image::Region& region, std::size_t offset);

}  // namespace velunor::testing
