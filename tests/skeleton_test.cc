/*
 * Checks that the embedded weight image starts on a 4096-byte boundary.
 */
#include <gtest/gtest.h>
#include "weights/weight_image.h"
TEST(Skeleton, ImageIsEmbeddedAligned) {
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(velunor::EmbeddedWeightImage()) % 4096, 0u);
}
