/*
 * Keeps a private, aligned heap copy of the embedded weight image whose floats tests can change.
 */
#include "testing/support/crafted_image.h"

#include <cstring>
#include <new>

#include "weights/weight_image.h"

namespace velunor::testing {

constexpr std::align_val_t kImageAlignment{4096};

CraftedImage::CraftedImage()
    : bytes_(static_cast<unsigned char*>(::operator new(kWeightImageBytes, kImageAlignment))) {
  std::memcpy(bytes_, EmbeddedWeightImage(), kWeightImageBytes);
}

// Memory from the aligned operator new must be released with the same alignment.
CraftedImage::~CraftedImage() { ::operator delete(bytes_, kImageAlignment); }

void CraftedImage::Perturb(const image::Region& region, std::size_t offset, int lanes) {
  ++perturbed_;
  // The first call scales by 1 + 1/1024, the second by 1 + 2/1024; a zero literal stays zero.
  const float factor = 1.0f + static_cast<float>(perturbed_) / 1024.0f;
  float* value = at(region, offset);
  for (int lane = 0; lane < lanes; ++lane) value[lane] *= factor;
}

float ImageFloat(const unsigned char* image, const image::Region& region, std::size_t offset) {
  float value;
  std::memcpy(&value, image + region.imageOffset + offset, sizeof value);
  return value;
}

}  // namespace velunor::testing
