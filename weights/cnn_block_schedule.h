// The residual blocks of the convolutional networks: neighbour sets, which constant
// buffer holds each of the 126 block kernels, and the wavefront order in which the
// convolutions are issued. CNN1 and CNN2 share all of it.
#pragma once

#include <array>

namespace velunor::cnn_schedule {

struct BlockConvolution {
  int block;   // 1..9
  int stream;  // 0..3, the stream the result belongs to
  int source;  // -1 for the first convolution, else the stream j of a mixing convolution g <- j
  int buffer;  // constant buffer of the kernel, 6..131
  int issue;   // issue position among all convolutions of the network, 4..129
};

inline constexpr int kBlocks = 9;
inline constexpr int kStreams = 4;

// Streams whose hidden activations feed stream g, in summation order: a stream's own
// and its neighbours' (streams 0 and 3 have one neighbour, 1 and 2 have two).
inline constexpr int kMaxNeighbours = 3;
inline constexpr int kNeighbourCount[kStreams] = {2, 3, 3, 2};
inline constexpr int kNeighbours[kStreams][kMaxNeighbours] = {{1, 0, -1}, {1, 0, 2}, {2, 1, 3}, {3, 2, -1}};

namespace detail {
constexpr int MixingPerBlock() {
  int count = 0;
  for (int g = 0; g < kStreams; ++g) count += kNeighbourCount[g];
  return count;
}
}  // namespace detail

// Per block: one first convolution per stream, one mixing convolution per summand.
inline constexpr int kMixingPerBlock = detail::MixingPerBlock();
inline constexpr int kConvolutionsPerBlock = kStreams + kMixingPerBlock;
inline constexpr int kBlockConvolutions = kBlocks * kConvolutionsPerBlock;

// The block kernels are consecutive constant buffers after the stem's, up1's and
// up2's kernels and CNN1's parameter (CNN2's parameter) buffer.
inline constexpr int kFirstKernelBuffer = 6;
inline constexpr int kLastKernelBuffer = kFirstKernelBuffer + kBlockConvolutions - 1;
// Issue positions count from 1; conv1, conv2 and conv3 take 1 to 3.
inline constexpr int kFirstBlockIssue = 4;

// Column of the first mixing convolution into stream g in a block's row of mixing
// convolutions (0<-1, 0<-0 | 1<-1, 1<-0, 1<-2 | 2<-2, 2<-1, 2<-3 | 3<-3, 3<-2).
constexpr int MixingColumn(int stream) {
  int column = 0;
  for (int g = 0; g < stream; ++g) column += kNeighbourCount[g];
  return column;
}

// Block 9's residual normalisations are first read together by the stream
// concatenation pass, in this order of streams.
inline constexpr int kLastBlockStreamOrder[kStreams] = {1, 0, 3, 2};

namespace detail {

struct Role {
  int block, stream, source;
};

// Issue order of the block convolutions: blocks of different streams overlap.
inline constexpr Role kIssueSequence[kBlockConvolutions] = {
    {1, 1, -1}, {1, 1, 1}, {1, 2, -1}, {1, 1, 2}, {1, 0, -1}, {1, 1, 0},
    {2, 1, -1}, {2, 1, 1}, {1, 2, 1}, {1, 2, 2}, {1, 3, -1}, {1, 2, 3},
    {2, 2, -1}, {2, 1, 2}, {1, 0, 1}, {1, 0, 0}, {2, 0, -1}, {2, 1, 0},
    {3, 1, -1}, {3, 1, 1}, {2, 2, 1}, {2, 2, 2}, {1, 3, 2}, {1, 3, 3},
    {2, 3, -1}, {2, 2, 3}, {3, 2, -1}, {3, 1, 2}, {2, 0, 1}, {2, 0, 0},
    {3, 0, -1}, {3, 1, 0}, {4, 1, -1}, {4, 0, 1}, {3, 0, 1}, {3, 0, 0},
    {4, 0, -1}, {4, 0, 0}, {5, 0, -1}, {5, 0, 0}, {4, 1, 1}, {3, 2, 1},
    {3, 2, 2}, {2, 3, 2}, {2, 3, 3}, {3, 3, -1}, {3, 2, 3}, {4, 2, -1},
    {4, 1, 2}, {4, 1, 0}, {5, 1, -1}, {5, 0, 1}, {6, 0, -1}, {6, 0, 0},
    {5, 1, 0}, {5, 1, 1}, {4, 2, 1}, {4, 2, 2}, {3, 3, 2}, {3, 3, 3},
    {4, 3, -1}, {4, 2, 3}, {5, 2, -1}, {5, 1, 2}, {6, 1, -1}, {6, 0, 1},
    {7, 0, -1}, {7, 0, 0}, {6, 1, 0}, {6, 1, 1}, {5, 2, 1}, {5, 2, 2},
    {4, 3, 2}, {4, 3, 3}, {5, 3, -1}, {5, 2, 3}, {6, 2, -1}, {6, 1, 2},
    {7, 1, -1}, {7, 0, 1}, {8, 0, -1}, {8, 0, 0}, {7, 1, 0}, {7, 1, 1},
    {6, 2, 1}, {6, 2, 2}, {5, 3, 2}, {5, 3, 3}, {6, 3, -1}, {6, 2, 3},
    {7, 2, -1}, {7, 1, 2}, {8, 1, -1}, {8, 0, 1}, {9, 0, -1}, {9, 0, 0},
    {9, 1, 0}, {8, 1, 0}, {8, 1, 1}, {7, 2, 1}, {7, 2, 2}, {6, 3, 2},
    {6, 3, 3}, {7, 3, -1}, {7, 2, 3}, {8, 2, -1}, {8, 1, 2}, {9, 1, -1},
    {9, 0, 1}, {9, 1, 1}, {9, 2, 1}, {8, 2, 1}, {8, 2, 2}, {7, 3, 2},
    {7, 3, 3}, {8, 3, -1}, {8, 2, 3}, {9, 2, -1}, {9, 1, 2}, {9, 2, 2},
    {9, 3, 2}, {8, 3, 2}, {8, 3, 3}, {9, 3, -1}, {9, 2, 3}, {9, 3, 3},
};

// Kernel buffer per block (row) and role (column): first convolutions of streams 0..3,
// then the mixing convolutions 0<-1, 0<-0, 1<-1, 1<-0, 1<-2, 2<-2, 2<-1, 2<-3, 3<-3, 3<-2.
inline constexpr int kKernelBuffer[kBlocks][kConvolutionsPerBlock] = {
    {24, 14, 8, 6, 36, 37, 23, 25, 22, 13, 15, 12, 7, 9},
    {38, 26, 16, 10, 50, 51, 35, 39, 34, 21, 27, 20, 11, 17},
    {52, 40, 28, 18, 64, 65, 49, 53, 48, 33, 41, 32, 19, 29},
    {66, 54, 42, 30, 78, 79, 63, 67, 62, 47, 55, 46, 31, 43},
    {80, 68, 56, 44, 92, 93, 77, 81, 76, 61, 69, 60, 45, 57},
    {94, 82, 70, 58, 106, 107, 91, 95, 90, 75, 83, 74, 59, 71},
    {108, 96, 84, 72, 118, 119, 105, 109, 104, 89, 97, 88, 73, 85},
    {120, 110, 98, 86, 126, 127, 117, 121, 116, 103, 111, 102, 87, 99},
    {128, 122, 112, 100, 130, 131, 125, 129, 124, 115, 123, 114, 101, 113},
};

constexpr int RoleColumn(int stream, int source) {
  if (source < 0) return stream;
  for (int i = 0; i < kNeighbourCount[stream]; ++i)
    if (kNeighbours[stream][i] == source) return kStreams + MixingColumn(stream) + i;
  return -1;
}

constexpr int IssuePosition(int block, int stream, int source) {
  for (int i = 0; i < kBlockConvolutions; ++i) {
    const Role& r = kIssueSequence[i];
    if (r.block == block && r.stream == stream && r.source == source) return kFirstBlockIssue + i;
  }
  return -1;
}

constexpr BlockConvolution Convolution(int block, int stream, int source) {
  return {block, stream, source, kKernelBuffer[block - 1][RoleColumn(stream, source)],
          IssuePosition(block, stream, source)};
}

constexpr std::array<BlockConvolution, kBlockConvolutions> MakeIssueOrder() {
  std::array<BlockConvolution, kBlockConvolutions> order{};
  for (int i = 0; i < kBlockConvolutions; ++i) {
    const Role& r = kIssueSequence[i];
    order[i] = Convolution(r.block, r.stream, r.source);
  }
  return order;
}

}  // namespace detail

constexpr BlockConvolution FirstConvolution(int block, int stream) {
  return detail::Convolution(block, stream, -1);
}

constexpr BlockConvolution MixingConvolution(int block, int stream, int source) {
  return detail::Convolution(block, stream, source);
}

// The 126 block convolutions sorted by issue position.
inline constexpr std::array<BlockConvolution, kBlockConvolutions> kIssueOrder =
    detail::MakeIssueOrder();

// Issue position of the last mixing convolution into the residual sum of (block, stream).
constexpr int LastMixingIssue(int block, int stream) {
  int last = -1;
  for (int i = 0; i < kNeighbourCount[stream]; ++i) {
    const int issue = MixingConvolution(block, stream, kNeighbours[stream][i]).issue;
    if (issue > last) last = issue;
  }
  return last;
}

// Rank (0..35) of the first convolution of (block, stream) among the first convolutions
// in issue order; the first normalisation records stand in this order.
constexpr int FirstConvolutionRank(int block, int stream) {
  int rank = 0;
  for (const BlockConvolution& c : kIssueOrder) {
    if (c.source >= 0) continue;
    if (c.block == block && c.stream == stream) return rank;
    ++rank;
  }
  return -1;
}

namespace detail {

constexpr bool EveryKernelBufferUsedOnce() {
  bool seen[kLastKernelBuffer + 1] = {};
  for (const BlockConvolution& c : kIssueOrder) {
    if (c.buffer < kFirstKernelBuffer || c.buffer > kLastKernelBuffer || seen[c.buffer]) return false;
    seen[c.buffer] = true;
  }
  return true;
}

constexpr bool EveryRoleIssuedOnce() {
  int count = 0;
  for (int k = 1; k <= kBlocks; ++k)
    for (int g = 0; g < kStreams; ++g) {
      if (FirstConvolution(k, g).issue < 0) return false;
      ++count;
      for (int i = 0; i < kNeighbourCount[g]; ++i) {
        if (MixingConvolution(k, g, kNeighbours[g][i]).issue < 0) return false;
        ++count;
      }
    }
  return count == kBlockConvolutions;
}

// Every convolution comes after the convolutions whose results it needs.
constexpr bool IssueOrderKeepsDependencies() {
  for (int k = 1; k <= kBlocks; ++k)
    for (int g = 0; g < kStreams; ++g) {
      const int first = FirstConvolution(k, g).issue;
      if (k > 1 && first <= LastMixingIssue(k - 1, g)) return false;
      for (int i = 0; i < kNeighbourCount[g]; ++i) {
        const int j = kNeighbours[g][i];
        if (MixingConvolution(k, g, j).issue <= FirstConvolution(k, j).issue) return false;
      }
    }
  return true;
}

}  // namespace detail

static_assert(kMixingPerBlock == 10 && kBlockConvolutions == 126 && kLastKernelBuffer == 131);
static_assert(MixingColumn(1) == 2 && MixingColumn(2) == 5 && MixingColumn(3) == 8);
static_assert(detail::EveryKernelBufferUsedOnce());
static_assert(detail::EveryRoleIssuedOnce());
static_assert(detail::IssueOrderKeepsDependencies());
static_assert(FirstConvolution(1, 1).issue == 4 && MixingConvolution(1, 1, 1).issue == 5);
static_assert(FirstConvolution(1, 2).issue == 6 && MixingConvolution(1, 1, 2).issue == 7);
static_assert(FirstConvolution(1, 0).issue == 8 && FirstConvolution(2, 1).issue == 10);
static_assert(FirstConvolution(1, 3).issue == 14 && FirstConvolution(9, 0).issue == 98);
static_assert(FirstConvolution(7, 3).issue == 107);
static_assert(MixingConvolution(9, 0, 0).buffer == 131 && FirstConvolution(9, 3).buffer == 100);
static_assert(kIssueOrder.front().issue == 4 && kIssueOrder.back().issue == 129);
static_assert(kIssueOrder.back().block == 9 && kIssueOrder.back().stream == 3 &&
              kIssueOrder.back().source == 3);

}  // namespace velunor::cnn_schedule
