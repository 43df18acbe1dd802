// The 20 shape values that each kind of convolution passes to runtime_conv2d, for
// both networks, written out as the calls must read: the shapes are derived from the
// layouts' channel counts and the networks' frame counts, and a slip in that
// derivation shows here as a wrong row.
#include "graphs/cnn_convolution.h"

#include <gtest/gtest.h>

#include "graphs/cnn_network.h"

namespace velunor::cnn {
namespace {

struct Expected {
  const char* call;
  ConvolutionShape shape;
  ShapeValues values;
};

TEST(CnnConvolutionShapes, PassTheTwentyValuesOfEachCall) {
  const NetworkShapes& C1 = kCnn1Network.shapes;
  const NetworkShapes& C2 = kCnn2Network.shapes;
  const Expected table[] = {
      {"CNN1 conv1", C1.conv1, {1, 1, 1000, 1033, 1, 7, 1033, 512, 1, 1000, 1, 1, 0, 0, 3, 3, 1, 1, 1, 1}},
      {"CNN1 conv2", C1.conv2, {1, 1, 1000, 512, 1, 3, 512, 256, 1, 500, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1}},
      {"CNN1 conv3", C1.conv3, {1, 1, 500, 256, 1, 3, 256, 256, 1, 250, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1}},
      {"CNN1 block", C1.block, {1, 1, 250, 64, 1, 3, 64, 64, 1, 250, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1}},
      {"CNN1 up1", C1.up1, {1, 1, 250, 256, 1, 3, 256, 128, 1, 500, 1, 1, 0, 0, 2, 1, 2, 2, 1, 1}},
      {"CNN1 up2", C1.up2, {1, 1, 500, 128, 1, 3, 128, 64, 1, 1000, 1, 1, 0, 0, 2, 1, 2, 2, 1, 1}},
      {"CNN1 head", C1.head, {1, 1, 1000, 64, 1, 7, 64, 3, 1, 1000, 1, 1, 0, 0, 3, 3, 1, 1, 1, 1}},
      {"CNN2 conv1", C2.conv1, {1, 1, 800, 1036, 1, 7, 1036, 1024, 1, 800, 1, 1, 0, 0, 3, 3, 1, 1, 1, 1}},
      {"CNN2 conv2", C2.conv2, {1, 1, 800, 1024, 1, 3, 1024, 1024, 1, 400, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1}},
      {"CNN2 conv3", C2.conv3, {1, 1, 400, 1024, 1, 3, 1024, 1024, 1, 200, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1}},
      {"CNN2 block", C2.block, {1, 1, 200, 256, 1, 3, 256, 256, 1, 200, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1}},
      {"CNN2 up1", C2.up1, {1, 1, 200, 1024, 1, 3, 1024, 512, 1, 400, 1, 1, 0, 0, 2, 1, 2, 2, 1, 1}},
      {"CNN2 up2", C2.up2, {1, 1, 400, 512, 1, 3, 512, 256, 1, 800, 1, 1, 0, 0, 2, 1, 2, 2, 1, 1}},
      {"CNN2 head", C2.head, {1, 1, 800, 256, 1, 7, 256, 71, 1, 800, 1, 1, 0, 0, 3, 3, 1, 1, 1, 1}},
  };
  for (const Expected& row : table) EXPECT_EQ(ShapeValuesOf(row.shape), row.values) << row.call;
}

}  // namespace
}  // namespace velunor::cnn
