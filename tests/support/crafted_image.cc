/*
 * Owns a heap copy of the embedded weight image, aligned to 4096 bytes.
 */
#include "support/crafted_image.h"

#include <cstring>
#include <new>

#include "weights/weight_image.h"

namespace velunor::testing {

constexpr std::align_val_t kImageAlignment{4096};

CraftedImage::CraftedImage()
    : bytes_(static_cast<unsigned char*>(::operator new(kWeightImageBytes, kImageAlignment))) {
  std::memcpy(bytes_, EmbeddedWeightImage(), kWeightImageBytes);
}

// Memory from aligned new must be deleted with the same alignment.
CraftedImage::~CraftedImage() { ::operator delete(bytes_, kImageAlignment); }

}  // namespace velunor::testing
