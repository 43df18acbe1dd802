// Replays the step sequence of both convolutional networks over their scratch plans
// and checks the lifetimes: every value a step reads is still where it was written
// (no step in between wrote over it), no convolution writes over its own input, and
// every place lies inside its buffer on a 16-byte boundary.
#include "graphs/cnn_scratch_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "graphs/buffer_roles.h"
#include "graphs/cnn_network.h"
#include "graphs/cnn_step_sequence.h"
#include "weights/cnn_block_schedule.h"

namespace velunor::cnn {
namespace {

// A half-open byte range in either the output or the scratch buffer. Ranges that merely touch do
// not overlap: [0, 256) and [256, 512) are disjoint, while [0, 256) and [255, 300) share byte 255.
// Ranges in different buffers cannot collide whatever their offsets.
struct Region {
  bool inOutput;
  std::size_t begin, end;
  bool overlaps(const Region& other) const {
    return inOutput == other.inOutput && begin < other.end && other.begin < end;
  }
};

// Reads carry names alone, because the place of a value is wherever the replay last recorded it;
// writes carry the place the plan assigns. The convolution flag tightens the check: an exact
// in-place update, accepted for other steps, is reported for a convolution.
struct Access {
  std::vector<std::string> reads;
  std::vector<std::pair<std::string, Region>> writes;
  bool convolution = false;
};

// Builds the key that identifies a value: Name("m", 9, 3, 2) gives "m[9,3<-2]" and Name("y", 2, 1)
// gives "y[2,1]". Stream 0 is a real stream, so a missing source is marked by a negative number.
// The writer and the readers of a value must spell its name alike, or the replay reports a value
// that was never written.
std::string Name(const char* what, int block, int stream, int source = -1) {
  std::string name = std::string(what) + "[" + std::to_string(block) + "," + std::to_string(stream);
  if (source >= 0) name += "<-" + std::to_string(source);
  return name + "]";
}

// What each step reads and writes, by value name, with the places of the plan.
class PlanModel {
 public:
  // Members are initialised in declaration order, and the width and frame counts are taken from
  // sizes_, so sizes_ must stay declared before them. The network, its sizes and the plan are held
  // by reference and must outlive the model.
  PlanModel(const CnnNetwork& network, const ScratchPlan& plan)
      : network_(network),
        sizes_(network.sizes),
        w_(sizes_.streamWidth),
        t_(sizes_.streamFrames()),
        f_(sizes_.frames),
        plan_(plan) {}

  Region At(Place place, std::size_t bytes) const {
    return {place.area == Area::kOutput, plan_.byteOffset(place), plan_.byteOffset(place) + bytes};
  }

  // Translates one step into value names and byte ranges. A normalisation writes back under the
  // name it read, so later readers of "conv1" mean its latest version. Sizes are counted in floats
  // and turned into bytes by the write helper. A new step kind needs a case here; without one its
  // access stays empty and the replay checks nothing for it.
  Access Of(const Step& step) const {
    Access access;
    const int k = step.block, g = step.stream;
    auto write = [&](const std::string& name, Place place, std::size_t floats) {
      access.writes.push_back({name, At(place, floats * sizeof(float))});
    };
    auto read = [&](const std::string& name) { access.reads.push_back(name); };
    // Reads behind the staged input of a block: the raw third convolution plus, for every earlier
    // block, that stream's residual scale vector and its mixing outputs. For block 3 that is links
    // 1 and 2; for block 1 the loop is skipped and just raw3 and invdev3 remain. Mixing outputs
    // therefore have to survive long after the block that made them.
    auto readChain = [&](int links) {
      read("raw3");
      read("invdev3");
      for (int j = 1; j <= links; ++j) {
        read(Name("resinv", j, g));
        for (int n = 0; n < cnn_schedule::kNeighbourCount[g]; ++n) {
          read(Name("m", j, g, cnn_schedule::kNeighbours[g][n]));
        }
      }
    };
    switch (step.kind) {
      case StepKind::kConv1:
        access.convolution = true;
        write("conv1", plan_.conv1Output, f_ * sizes_.conv1Channels);
        break;
      case StepKind::kConv1InverseDeviation:
        write("invdev1", plan_.conv1InverseDeviation, sizes_.conv1Channels);
        break;
      case StepKind::kConv1Normalisation:
        read("conv1"), read("invdev1");
        write("conv1", plan_.conv1Output, f_ * sizes_.conv1Channels);
        break;
      case StepKind::kConv2:
        access.convolution = true;
        read("conv1");
        write("conv2", plan_.conv2Output, f_ / 2 * sizes_.conv2Channels);
        break;
      case StepKind::kConv2InverseDeviation:
        write("invdev2", plan_.conv2InverseDeviation, sizes_.conv2Channels);
        break;
      case StepKind::kConv2Normalisation:
        read("conv2"), read("invdev2");
        write("conv2", plan_.conv2Output, f_ / 2 * sizes_.conv2Channels);
        break;
      case StepKind::kConv3:
        access.convolution = true;
        read("conv2");
        write("raw3", plan_.conv3Output, t_ * sizes_.conv3Channels);
        break;
      case StepKind::kConv3InverseDeviation:
        write("invdev3", plan_.conv3InverseDeviation, sizes_.conv3Channels);
        break;
      case StepKind::kResidualInverseDeviation:
        write(Name("resinv", k, g), plan_.stepPlaces(k, g).residualInverseDeviation, w_);
        break;
      case StepKind::kStageInput:
        readChain(k - 1);
        // The staged input of block k is named x[k-1,g], as the result of the block before, so
        // block 1 stages x[0,g]. The first convolution of block k reads it under the same shifted
        // index; both must change together.
        write(Name("x", k - 1, g), plan_.stepPlaces(k, g).stagedInput, t_ * w_);
        break;
      case StepKind::kFirstConvolution:
        access.convolution = true;
        read(Name("x", k - 1, g));
        write(Name("y", k, g), plan_.stepPlaces(k, g).firstResult, t_ * w_);
        break;
      case StepKind::kFirstInverseDeviation:
        write(Name("firstinv", k, g), plan_.stepPlaces(k, g).firstInverseDeviation, w_);
        break;
      case StepKind::kHiddenActivation:
        read(Name("y", k, g)), read(Name("firstinv", k, g));
        write(Name("h", k, g), plan_.hiddenPlace(k, g), t_ * w_);
        break;
      case StepKind::kMixingConvolution: {
        access.convolution = true;
        read(Name("h", k, step.source));
        // mixingSlot takes the position of the source in the stream's neighbour list, not the
        // source's stream number, so the list is searched first. A source of 2 that stands second
        // in the list gives position 1.
        int position = -1;
        for (int n = 0; n < cnn_schedule::kNeighbourCount[g]; ++n) {
          if (cnn_schedule::kNeighbours[g][n] == step.source) position = n;
        }
        EXPECT_GE(position, 0) << Name("m", k, g, step.source);
        write(Name("m", k, g, step.source), Slot(plan_.mixingSlot(k, g, position)), t_ * w_);
        break;
      }
      case StepKind::kConcatenation:
        // The concatenation goes back to the raw tensor and the mixing outputs of every block and
        // stream, so all of them must still be intact at this step. The raw tensor is listed once
        // per stream; the repeats change nothing for a sound plan and just repeat the message if
        // it was overwritten.
        for (int stream = 0; stream < cnn_schedule::kStreams; ++stream) {
          read("raw3"), read("invdev3");
          for (int j = 1; j <= cnn_schedule::kBlocks; ++j) {
            read(Name("resinv", j, stream));
            for (int n = 0; n < cnn_schedule::kNeighbourCount[stream]; ++n) {
              read(Name("m", j, stream, cnn_schedule::kNeighbours[stream][n]));
            }
          }
        }
        write("concat", plan_.concatenated, t_ * sizes_.conv3Channels);
        break;
      case StepKind::kUp1:
        access.convolution = true;
        read("concat");
        write("up1", plan_.up1Output, 2 * t_ * sizes_.up1Channels);
        break;
      case StepKind::kUp1InverseDeviation:
        write("invdevUp1", plan_.up1InverseDeviation, sizes_.up1Channels);
        break;
      case StepKind::kUp1Normalisation:
        read("up1"), read("invdevUp1");
        write("up1", plan_.up1Output, 2 * t_ * sizes_.up1Channels);
        break;
      case StepKind::kUp2:
        access.convolution = true;
        read("up1");
        write("up2", plan_.up2Output, f_ * sizes_.up2Channels);
        break;
      case StepKind::kUp2InverseDeviation:
        write("invdevUp2", plan_.up2InverseDeviation, sizes_.up2Channels);
        break;
      case StepKind::kUp2Normalisation:
        read("up2");
        // A network with a folded second upsampling has no step that writes this vector, matching
        // the flag ReplayPlan passes to ForEachStep. Reading it regardless would be reported as a
        // value never written.
        if (!network_.foldedUp2) read("invdevUp2");
        write("up2", plan_.up2Output, f_ * sizes_.up2Channels);
        break;
      case StepKind::kHead:
        access.convolution = true;
        read("up2");
        write("head", plan_.headOutput, f_ * sizes_.outputChannels);
        break;
      case StepKind::kOutputFunction:
        read("head");
        write("head", plan_.headOutput, f_ * sizes_.outputChannels);
        break;
    }
    return access;
  }

 private:
  const CnnNetwork& network_;
  const CnnSizes& sizes_;
  const std::size_t w_, t_, f_;  // stream width, stream frames, network frames
  const ScratchPlan& plan_;
};

struct Replay {
  std::vector<std::string> failures;
  // Values whose bytes are intact at the current step. A value stays here until something writes
  // over it, even after its last read. Each write first removes what it overlaps, so no two
  // entries share a byte.
  std::map<std::string, Region> live;
  std::set<std::string> everWritten, everRead;
  std::size_t concatenationSlotsCovered = 0;
  int convolutions = 0;
};

// Walks the steps in order and collects every violation instead of stopping at the first. The plan
// is passed apart from the network so that altered copies can be replayed. Within a step the order
// matters: reads are checked first, then each write is compared with the inputs, and just then are
// overwritten values dropped. Dropping them earlier would hide a step that writes over its own
// input.
Replay ReplayPlan(const CnnNetwork& network, const ScratchPlan& plan) {
  PlanModel model(network, plan);
  Replay replay;
  // Maps a lost value to the step that wrote over it, so that a failing read can name the culprit
  // and be told apart from a value never written at all.
  std::map<std::string, std::string> clobberedBy;
  int index = 0;
  ForEachStep(!network.foldedUp2, [&](const Step& step) {
    const Access access = model.Of(step);
    const std::string where = "step " + std::to_string(index++) + " (" + Name("kind", step.block, step.stream, step.source) +
                              " " + std::to_string(static_cast<int>(step.kind)) + ")";
    replay.convolutions += access.convolution ? 1 : 0;
    for (const std::string& name : access.reads) {
      replay.everRead.insert(name);
      if (replay.live.count(name) == 0) {
        replay.failures.push_back(where + " reads " + name +
                                  (clobberedBy.count(name) ? ", overwritten by " + clobberedBy[name] : ", never written"));
      }
    }
    if (step.kind == StepKind::kConcatenation) {
      std::set<std::size_t> slots;
      for (const auto& [name, region] : replay.live) {
        // Slots are counted in the scratch buffer alone, so values living in the output buffer are
        // skipped.
        if (region.inOutput) continue;
        // Strides through a region one slot at a time, so a tensor spanning four slots adds four
        // entries. The bound inside leaves out scale vectors that lie past the tensor slots.
        for (std::size_t b = region.begin; b < region.end; b += plan.tensorSlotBytes) {
          if (b < plan.tensorSlotBytes * plan.tensorSlots) slots.insert(b / plan.tensorSlotBytes);
        }
      }
      // the concatenated tensor is written by this step
      for (int s = plan.concatenated.index; s < plan.concatenated.index + 4; ++s) slots.insert(static_cast<std::size_t>(s));
      replay.concatenationSlotsCovered = slots.size();
    }
    for (const auto& [name, region] : access.writes) {
      const std::size_t limit = region.inOutput ? plan.outputBytes : plan.scratchBytes();
      // The end is exclusive, so a region may finish exactly at the limit. An offset of 24 would
      // be reported, since 24 % 16 is 8.
      if (region.end > limit || region.begin % 16 != 0) {
        replay.failures.push_back(where + " places " + name + " outside its buffer or unaligned");
      }
      // A convolution never writes over its input; a pass only updates a tensor in
      // place, element for element over the same region.
      for (const std::string& input : access.reads) {
        // A missing input has already been reported above. Skipping it also keeps the map lookup
        // on the next line from inserting an empty region under its name.
        if (replay.live.count(input) == 0) continue;
        const Region& source = replay.live[input];
        const bool sameElements =
            source.inOutput == region.inOutput && source.begin == region.begin && source.end == region.end;
        if (source.overlaps(region) && (access.convolution || !sameElements)) {
          replay.failures.push_back(where + " writes " + name + " over its input " + input);
        }
      }
      // Any overlap, even of one byte, ends the life of the older value. The loop continues from
      // the iterator erase returns, because the erased one is no longer valid.
      for (auto it = replay.live.begin(); it != replay.live.end();) {
        if (it->second.overlaps(region)) {
          clobberedBy[it->first] = where + " writing " + name;
          it = replay.live.erase(it);
        } else {
          ++it;
        }
      }
      replay.live[name] = region;
      // An in-place update has just removed the previous version of the same name in the loop
      // above. Clearing the record keeps the fresh value from being described as overwritten later
      // on.
      clobberedBy.erase(name);
      replay.everWritten.insert(name);
    }
  });
  if (replay.live.count("head") == 0) replay.failures.push_back("the output is not in place at the end");
  return replay;
}

void ExpectSoundPlan(const CnnNetwork& network) {
  const ScratchPlan& plan = *network.plan;
  const Replay replay = ReplayPlan(network, plan);
  for (const std::string& failure : replay.failures) ADD_FAILURE() << failure;
  // Three opening convolutions, the 126 of the block schedule and three closing ones: 3 + 126 + 3
  // = 132. The count guards against a step sequence that passes the lifetime checks just because
  // steps are absent.
  EXPECT_EQ(replay.convolutions, 132);
  // Everything written is read by some later step, except the network's output.
  for (const std::string& name : replay.everWritten) {
    if (name != "head") {
      EXPECT_TRUE(replay.everRead.count(name)) << name << " is written but never read";
    }
  }
  // At the concatenation every tensor slot holds live data: raw conv3 output,
  // concatenated tensor and the 90 mixing outputs.
  EXPECT_EQ(replay.concatenationSlotsCovered, static_cast<std::size_t>(plan.tensorSlots));
}

TEST(CnnScratchPlan, LifetimesHoldOverTheIssueOrder) {
  ExpectSoundPlan(kCnn1Network);
  ExpectSoundPlan(kCnn2Network);
}

TEST(CnnScratchPlan, SizesAreThoseOfTheBuffers) {
  // The total can be checked by hand: 98 slots of 64000 bytes plus 36 of 256 give 6272000 + 9216 =
  // 6281216. For the second network, 98 slots of 204800 bytes plus 39 of 1024 give 20070400 +
  // 39936 = 20110336.
  EXPECT_EQ(kCnn1ScratchPlan.scratchBytes(), 6281216u);
  EXPECT_EQ(kCnn1ScratchPlan.outputBytes, 12000u);
  EXPECT_EQ(kCnn2ScratchPlan.scratchBytes(), 20110336u);
  EXPECT_EQ(kCnn2ScratchPlan.outputBytes, 227200u);
  EXPECT_EQ(kCnn1ScratchPlan.tensorSlotBytes, 250u * 64u * sizeof(float));
  EXPECT_EQ(kCnn2ScratchPlan.tensorSlotBytes, 200u * 256u * sizeof(float));
  EXPECT_EQ(kCnn1ScratchPlan.scaleSlotBytes, 64u * sizeof(float));
  EXPECT_EQ(kCnn2ScratchPlan.scaleSlotBytes, 256u * sizeof(float));
}

TEST(CnnScratchPlan, RowsFollowTheFirstConvolutionsOfTheSchedule) {
  for (const ScratchPlan* plan : {&kCnn1ScratchPlan, &kCnn2ScratchPlan}) {
    std::vector<std::pair<int, int>> scheduled;
    for (const cnn_schedule::BlockConvolution& convolution : cnn_schedule::kIssueOrder) {
      // A negative source marks a first convolution; the others in the schedule are mixing
      // convolutions. The plan has one row for each first convolution, in the order they are
      // issued, so reordering the schedule means reordering the rows.
      if (convolution.source < 0) {
        scheduled.push_back({convolution.block, convolution.stream});
        EXPECT_EQ(plan->stepPlaces(convolution.block, convolution.stream).firstIssue, convolution.issue);
      }
    }
    ASSERT_EQ(scheduled.size(), plan->streamSteps.size());
    for (std::size_t r = 0; r < scheduled.size(); ++r) {
      EXPECT_EQ(plan->streamSteps[r].block, scheduled[r].first) << "row " << r;
      EXPECT_EQ(plan->streamSteps[r].stream, scheduled[r].second) << "row " << r;
    }
  }
}

TEST(CnnStepSequence, IssuesTheConvolutionsInIssueOrder) {
  // The flag adds or removes a step that is not a convolution, so both settings must yield the
  // same 132 convolutions in the same order.
  for (bool up2InverseDeviation : {false, true}) {
    std::vector<Step> convolutions;
    ForEachStep(up2InverseDeviation, [&](const Step& step) {
      switch (step.kind) {
        case StepKind::kConv1: case StepKind::kConv2: case StepKind::kConv3: case StepKind::kFirstConvolution:
        case StepKind::kMixingConvolution: case StepKind::kUp1: case StepKind::kUp2: case StepKind::kHead:
          convolutions.push_back(step);
          break;
        default:
          break;
      }
    });
    ASSERT_EQ(convolutions.size(), 132u);
    EXPECT_EQ(convolutions[0].kind, StepKind::kConv1);
    EXPECT_EQ(convolutions[1].kind, StepKind::kConv2);
    EXPECT_EQ(convolutions[2].kind, StepKind::kConv3);
    for (std::size_t i = 0; i < cnn_schedule::kIssueOrder.size(); ++i) {
      const cnn_schedule::BlockConvolution& expected = cnn_schedule::kIssueOrder[i];
      const Step& step = convolutions[3 + i];
      // Issue numbers count from one and the opening convolutions take 1 to 3, so the schedule's
      // first entry, at i = 0, carries issue 4 and its last, at i = 125, carries 129.
      EXPECT_EQ(static_cast<int>(3 + i + 1), expected.issue);
      EXPECT_EQ(step.kind, expected.source < 0 ? StepKind::kFirstConvolution : StepKind::kMixingConvolution);
      EXPECT_EQ(step.block, expected.block);
      EXPECT_EQ(step.stream, expected.stream);
      EXPECT_EQ(step.source, expected.source);
      EXPECT_EQ(step.buffer, expected.buffer);
    }
    EXPECT_EQ(convolutions[129].kind, StepKind::kUp1);
    EXPECT_EQ(convolutions[130].kind, StepKind::kUp2);
    EXPECT_EQ(convolutions[131].kind, StepKind::kHead);
  }
}

TEST(CnnScratchPlan, MixingOutputsHaveSlotsOfTheirOwn) {
  std::set<int> slots;
  for (const auto& row : kCnn1ScratchPlan.mixingSlots) {
    for (int slot : row) {
      EXPECT_GE(slot, 8);
      EXPECT_LE(slot, 97);
      slots.insert(slot);
    }
  }
  // The range 8 to 97 holds exactly 90 numbers, so 90 distinct values mean that every slot in it
  // is used.
  EXPECT_EQ(slots.size(), 90u);
  // Examples of the reference plan: m[1,1<-1] in slot 8, m[9,3<-2] in slot 93.
  EXPECT_EQ(kCnn1ScratchPlan.mixingSlot(1, 1, 0), 8);
  EXPECT_EQ(kCnn2ScratchPlan.mixingSlot(9, 3, 1), 93);
  EXPECT_EQ(kCnn1ScratchPlan.mixingSlot(1, 2, 0), 13);
}

// Plans with one place moved: each must be caught by the replay.
TEST(CnnScratchPlan, ReplayCatchesMisplacedValues) {
  struct Mutation {
    const char* what;
    const ScratchPlan* plan;
    int block, stream;
    void (*apply)(StreamStepPlaces&);
  };
  const Mutation mutations[] = {
      // x[0,0] staged over h[1,1] (slot 5), which M1.0<-1 still reads after F1.0.
      {"staged input over a live hidden activation", &kCnn1ScratchPlan, 1, 0,
       [](StreamStepPlaces& row) { row.stagedInput = Slot(5); }},
      // y[2,1] into the slot of its own staged input: a convolution over its input.
      {"convolution over its input", &kCnn1ScratchPlan, 2, 1,
       [](StreamStepPlaces& row) { row.firstResult = row.stagedInput; }},
      // The first inverse deviation of (1,3) in out, where h[1,3] is written by the
      // same pass that reads the vector.
      {"hidden activation over its inverse deviation", &kCnn2ScratchPlan, 1, 3,
       [](StreamStepPlaces& row) { row.firstInverseDeviation = kOut; }},
      // A residual inverse deviation in a scale slot that a later one reuses.
      {"residual inverse deviations sharing a slot", &kCnn1ScratchPlan, 2, 0,
       [](StreamStepPlaces& row) { row.residualInverseDeviation = Scale(0); }},
      // A place beyond the scale area.
      {"place outside the buffer", &kCnn2ScratchPlan, 3, 1,
       [](StreamStepPlaces& row) { row.firstInverseDeviation = Scale(39); }},
  };
  for (const Mutation& mutation : mutations) {
    // The change is made on a copy, so the shared plan stays intact for the other mutations and
    // tests. Just the row matching both block and stream is altered.
    ScratchPlan broken = *mutation.plan;
    for (StreamStepPlaces& row : broken.streamSteps) {
      if (row.block == mutation.block && row.stream == mutation.stream) mutation.apply(row);
    }
    // The network has to be the one the plan was made for, since the model takes tensor sizes from
    // the network and offsets from the plan.
    const Replay replay = ReplayPlan(mutation.plan == &kCnn1ScratchPlan ? kCnn1Network : kCnn2Network, broken);
    EXPECT_FALSE(replay.failures.empty()) << mutation.what;
  }
}

}  // namespace
}  // namespace velunor::cnn
