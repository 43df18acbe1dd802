/*
 * Drives a dense network by two routes with the same thread count: Run goes through the exported
 * function on the voice, Evaluate calls the network directly with the fixture's own pool and
 * buffers. The shared property checks take a baseline from Run, disturb the input or the buffers,
 * and compare bits. Both the voice and the buffer table persist across calls within a test, which
 * is what lets stale state show.
 */
#include "testing/support/dense_network_test.h"

#include <algorithm>
#include <limits>

#include "testing/support/float_comparisons.h"
#include "testing/support/test_inputs.h"
#include "weights/weight_image.h"

namespace velunor::testing {

DenseNetworkTest::DenseNetworkTest(const DenseNetwork& network)
    : network_(network), voice_(GetParam()), pool_(GetParam()), buffers_(*network.buffers) {}

std::vector<float> DenseNetworkTest::Run(const std::vector<float>& input) {
  return voice_.Run(network_.run, input, network_.outputFloats);
}

std::vector<float> DenseNetworkTest::Evaluate(const std::vector<float>& input,
                                              const unsigned char* imageBase) {
  return buffers_.Evaluate(network_.evaluate, imageBase, input, pool_.runOptions());
}

std::vector<float> DenseNetworkTest::RandomInput(std::uint32_t seed) const {
  return RandomFloats(static_cast<std::size_t>(network_.frames) * network_.inputChannels, seed, -1.0f,
                      1.0f);
}

std::vector<float> DenseNetworkTest::HostileInput() const {
  const int channels = network_.inputChannels;
  std::vector<float> input = RandomInput(5);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 3e38f, -3e38f, -0.0f};
  // Elements 0, 7, 14 and so on take the six specials in turn: 0 is NaN, 7 is +infinity, and 42 is
  // NaN again.
  for (std::size_t i = 0; i < input.size(); i += 7) input[i] = specials[(i / 7) % 6];
  // Frames 10 to 15 become one special throughout, so the network must have at least 16 frames.
  for (int frame = 0; frame < 6; ++frame) {
    std::fill_n(input.begin() + (frame + 10) * channels, channels, specials[frame]);
  }
  return input;
}

void DenseNetworkTest::ExpectFramesIndependent() {
  const int frames = network_.frames;
  const int channels = network_.inputChannels;
  const std::vector<float> input = RandomInput(4);
  const std::vector<float> before = Run(input);
  for (int changed : {0, 17, frames - 1}) {
    std::vector<float> modified = input;
    // The seeds 100, 117 and 99 + frames differ from the baseline's seed 4, so the replacement
    // frame comes from another sequence.
    const std::vector<float> other = RandomInput(100 + changed);
    std::copy_n(other.begin(), channels, modified.begin() + changed * channels);
    const std::vector<float> after = Run(modified);
    for (int t = 0; t < frames; ++t) {
      // This checks both directions: row `changed` must differ and the other rows must match, so a
      // network that ignored its input would fail too.
      EXPECT_EQ(SameRow(before, after, t, network_.outputChannels), t != changed)
          << "input frame " << changed << " changed, output row " << t;
    }
  }
}

void DenseNetworkTest::ExpectEarlierRunsLeaveNoTrace() {
  const std::vector<float> input = RandomInput(8);
  const std::vector<float> fresh = Run(input);
  // The voice's buffers after a run on another input; then buffers of our own that
  // hold nothing but the stale bytes.
  Run(RandomInput(9));
  EXPECT_EQ(FirstBitDifference(Run(input), fresh), -1) << "through the exports";
  // A float made of four such bytes is NaN for 0xFF, about 3.4e38 for 0x7F and a tiny negative
  // number for 0x80.
  for (unsigned char stale : {0xFF, 0x7F, 0x80}) {
    buffers_.FillEveryBuffer(stale);
    // The baseline came from the voice, so this also requires the direct route to give the same
    // bits as the exported one.
    EXPECT_EQ(FirstBitDifference(Evaluate(input, EmbeddedWeightImage()), fresh), -1)
        << "buffers filled with byte " << int{stale};
  }
}

std::string ThreadCountName(const ::testing::TestParamInfo<int>& info) {
  return std::to_string(info.param) + "Threads";
}

}  // namespace velunor::testing
