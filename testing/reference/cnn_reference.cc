/*
 * Evaluates the two CNNs in plain scalar code, as a reference whose result can be compared step by
 * step. Cnn1Network and Cnn2Network locate kernels, normalisation vectors and literals in a weight
 * image and supply the two stages where the networks differ in form; Evaluate then runs the shared
 * architecture over either one. The convolution is passed in as a routine, so the same evaluation
 * can run on the library's convolution or on one that accumulates in double. Elsewhere the
 * grouping of the float operations is part of the result: regrouping a sum may change its last
 * bits.
 */
#include "testing/reference/cnn_reference.h"

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "graphs/cnn_convolution.h"
#include "graphs/cnn_network.h"
#include "graphs/cnn_sizes.h"
#include "weights/cnn1_layout.h"
#include "weights/cnn2_layout.h"
#include "weights/cnn_block_schedule.h"
#include "weights/image_regions.h"
#include "weights/literal_bits.h"

namespace velunor::reference {
namespace {

namespace schedule = cnn_schedule;

// Marks a vector a normalisation does not have.
constexpr std::size_t kAbsent = SIZE_MAX;

// ---- scalar arithmetic, one rounded single-precision operation per step ----

float Max(float a, float b) { return a > b ? a : b; }
// A comparison with NaN is false, so Max and Min then return their second argument: Relu(NaN) is
// 0, and Relu(-0.0f) is +0.
float Min(float a, float b) { return a < b ? a : b; }
float Relu(float x) { return Max(x, 0.0f); }

// The processor's approximate reciprocal, good to about 12 bits; its exact bits may vary between
// processor models. FastTanh refines it with one correction step.
float ReciprocalEstimate(float d) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(d))); }
float ReciprocalSqrtEstimate(float v) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v))); }

std::uint32_t Bits(float x) {
  std::uint32_t b;
  // Copying the bytes avoids reading a float through an integer pointer, which the aliasing rules
  // forbid.
  std::memcpy(&b, &x, sizeof b);
  return b;
}
float FromBits(std::uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

struct InverseDeviationConstants {
  float epsilon, minusThree, minusHalf;
};

// One Newton step on the estimate r of 1/sqrt(v). With the constants at -3 and -0.5 it computes r
// * (3 - r * r * v) / 2: for v = 4 and a rough r = 0.49, r * r * v is 0.9604, t is -2.0396, and
// the result is about 0.4997, close to the true 0.5. The epsilon keeps a zero variance away from a
// division by zero.
float InverseDeviation(float variance, const InverseDeviationConstants& k) {
  const float v = variance + k.epsilon;
  const float r = ReciprocalSqrtEstimate(v);
  float t = (r * r) * v;
  t = t + k.minusThree;
  return (r * k.minusHalf) * t;
}

// ---- reading the image ----

struct Image {
  const unsigned char* base;
  // The offset counts bytes from the start of the region, not floats. The pointer refers into the
  // image, which must outlive whatever keeps it.
  const float* At(const image::Region& region, std::size_t offset) const {
    return reinterpret_cast<const float*>(base + region.imageOffset + offset);
  }
  float Literal(const image::Region& region, std::size_t offset) const {
    return *At(region, offset);
  }
  std::uint32_t Word(const image::Region& region, std::size_t offset) const {
    std::uint32_t w;
    std::memcpy(&w, base + region.imageOffset + offset, sizeof w);
    return w;
  }
};

// One batch normalisation's per-channel vectors, the inverse deviation resolved.
struct Normalisation {
  // Owned, since it may have been computed here; the pointers below refer into the image.
  Tensor inverseDeviation;
  const float* bias = nullptr;  // null: the form without bias
  const float* gamma = nullptr;
  const float* beta = nullptr;
  const float* mean = nullptr;
};

Tensor ComputedInverseDeviation(const float* variance, int channels,
                                const InverseDeviationConstants& k) {
  Tensor out(channels);
  for (int c = 0; c < channels; ++c) out[c] = InverseDeviation(variance[c], k);
  return out;
}

// Takes the inverse deviation from the image when storedInverse gives its offset, and otherwise
// computes it from the record's variance. The stored form never reads the variance.
template <class Record>
Normalisation FromRecord(const Image& img, const image::Region& region, const Record& record,
                         int channels, const InverseDeviationConstants& k,
                         std::size_t storedInverse) {
  Normalisation n;
  if (storedInverse != kAbsent) {
    const float* stored = img.At(region, storedInverse);
    n.inverseDeviation.assign(stored, stored + channels);
  } else {
    n.inverseDeviation = ComputedInverseDeviation(img.At(region, record.variance), channels, k);
  }
  n.bias = record.bias == kAbsent ? nullptr : img.At(region, record.bias);
  n.gamma = img.At(region, record.gamma);
  n.beta = img.At(region, record.beta);
  n.mean = img.At(region, record.mean);
  return n;
}

// y = relu((beta - s*mean) + (bias + x)*s), or relu((beta - s*mean) + x*s) without bias,
// s = inverse deviation * gamma, for channel c of the normalisation.
float Normalise(float x, const Normalisation& n, int c) {
  // The mean is folded into the shift u, so x is scaled first and shifted last. The residual
  // blocks in Evaluate subtract the mean before scaling, which rounds differently.
  const float s = n.inverseDeviation[c] * n.gamma[c];
  const float u = n.beta[c] - s * n.mean[c];
  const float w = n.bias ? (n.bias[c] + x) * s : x * s;
  return Relu(u + w);
}

void NormaliseInPlace(Tensor& t, int channels, const Normalisation& n) {
  // Frames are stored one after another with their channels interleaved, so channel c of frame f
  // is at f * channels + c.
  const std::size_t frames = t.size() / channels;
  for (std::size_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) t[f * channels + c] = Normalise(t[f * channels + c], n, c);
}

// ---- the shared architecture ----

// The sizes in which the two networks differ, as the ints the loops below count in.
struct Sizes {
  int frames, inChannels, conv1Channels, conv2Channels, width, up1Channels, up2Channels, outChannels;
};

Sizes SizesOf(const cnn::CnnSizes& z) {
  const auto n = [](std::size_t value) { return static_cast<int>(value); };
  // Initialised by position: the order must follow the declaration in Sizes.
  return {n(z.frames),      n(z.inputChannels), n(z.conv1Channels), n(z.conv2Channels),
          n(z.streamWidth), n(z.up1Channels),   n(z.up2Channels),   n(z.outputChannels)};
}

// What one network instance consists of, with every constant already located.
struct Network : Sizes {
  const float* conv1Kernel;
  const float* conv2Kernel;
  const float* conv3Kernel;
  const float* up1Kernel;
  const float* up2Kernel;
  const float* headKernel;
  std::array<const float*, schedule::kBlockConvolutions> residualKernel;  // by buffer - kFirstKernelBuffer
  Normalisation conv1, conv2, conv3, up1;
  // One slot more than there are blocks, so that block numbers starting at 1 index directly; slot
  // 0 stays empty.
  Normalisation first[schedule::kBlocks + 1][schedule::kStreams];  // block 1..9
  Normalisation residual[schedule::kBlocks + 1][schedule::kStreams];
  float three, threeSingle;                     // factor of the edge bias, blocks 1-8 and 9
  // The two networks compute these stages differently, so each supplies its own closure, which
  // rewrites the tensor in place.
  std::function<void(Tensor&)> up2Normalisation;
  std::function<void(Tensor&)> outputFunction;
};

Tensor Convolve(const ConvolutionRoutine& convolve, const Tensor& input, const float* kernel,
                const ConvolutionShape& shape) {
  Tensor out(static_cast<std::size_t>(shape.outputFloats()));
  convolve(out.data(), input.data(), kernel, shape);
  return out;
}

// Runs stem, residual blocks and up-convolutions in order. The two halvings take F frames to T = F
// / 4 and the two doublings bring them back, so F must be a multiple of 4: 64 frames become 32,
// then 16, then 32 and 64 again.
CnnTrace Evaluate(const Network& n, const float* input, const ConvolutionRoutine& convolve) {
  const int F = n.frames, T = F / 4, w = n.width, C3 = schedule::kStreams * w;

  // Stem.
  Tensor networkInput(input, input + static_cast<std::size_t>(F) * n.inChannels);
  Tensor a = Convolve(convolve, networkInput, n.conv1Kernel,
                      cnn::SevenTapSame(F, n.inChannels, n.conv1Channels));
  NormaliseInPlace(a, n.conv1Channels, n.conv1);
  Tensor b = Convolve(convolve, a, n.conv2Kernel, cnn::Halving(F, n.conv1Channels, n.conv2Channels));
  NormaliseInPlace(b, n.conv2Channels, n.conv2);
  const Tensor raw3 = Convolve(convolve, b, n.conv3Kernel, cnn::Halving(F / 2, n.conv2Channels, C3));

  std::array<Tensor, schedule::kStreams> x;
  // Splits the channels into streams: stream g takes w consecutive channels starting at w * g.
  // With w = 8, channel 3 of stream 2 is channel 19 of raw3, and the normalisation is indexed by
  // that same 19.
  for (int g = 0; g < schedule::kStreams; ++g) {
    x[g].resize(static_cast<std::size_t>(T) * w);
    for (int t = 0; t < T; ++t)
      for (int i = 0; i < w; ++i) x[g][t * w + i] = Normalise(raw3[t * C3 + w * g + i], n.conv3, w * g + i);
  }

  // Nine residual blocks, one after the other.
  const ConvolutionShape blockShape = cnn::ThreeTapSame(T, w, w);
  CnnTrace trace;
  trace.concatenated.assign(static_cast<std::size_t>(T) * C3, 0.0f);
  for (int k = 1; k <= schedule::kBlocks; ++k) {
    // The first convolution of every stream must be done before any mixing starts, because the
    // mixing below reads the h of neighbouring streams.
    std::array<Tensor, schedule::kStreams> h;
    for (int g = 0; g < schedule::kStreams; ++g) {
      const int buffer = schedule::FirstConvolution(k, g).buffer;
      h[g] = Convolve(convolve, x[g], n.residualKernel[buffer - schedule::kFirstKernelBuffer], blockShape);
      const Normalisation& norm = n.first[k][g];
      for (int t = 0; t < T; ++t)
        for (int c = 0; c < w; ++c) h[g][t * w + c] = Normalise(h[g][t * w + c], norm, c);
    }
    std::array<Tensor, schedule::kStreams> next;
    for (int g = 0; g < schedule::kStreams; ++g) {
      // Either 2 or 3: m[0] and m[1] are read unconditionally, and any count other than 3 is
      // summed as two.
      const int count = schedule::kNeighbourCount[g];
      std::array<Tensor, schedule::kMaxNeighbours> m;
      for (int q = 0; q < count; ++q) {
        const int j = schedule::kNeighbours[g][q];
        const int buffer = schedule::MixingConvolution(k, g, j).buffer;
        m[q] = Convolve(convolve, h[j], n.residualKernel[buffer - schedule::kFirstKernelBuffer], blockShape);
      }
      const Normalisation& r = n.residual[k][g];
      const float three = k < schedule::kBlocks ? n.three : n.threeSingle;
      next[g].resize(static_cast<std::size_t>(T) * w);
      for (int t = 0; t < T; ++t) {
        for (int c = 0; c < w; ++c) {
          const std::size_t at = static_cast<std::size_t>(t) * w + c;
          // Read without a null test, so every residual normalisation needs a bias, unlike those
          // that go through Normalise.
          const float e = r.bias[c];
          float S = m[0][at] + m[1][at];
          // Each neighbour's convolution contributes the bias e once. Three neighbours add e *
          // three in one step, between the second and third terms; two neighbours add e twice. The
          // sums are kept in this order for their rounding.
          if (count == 3) {
            S = S + e * three;
            S = S + m[2][at];
          } else {
            S = S + e;
            S = S + e;
          }
          const float s = r.inverseDeviation[c] * r.gamma[c];
          const float scaled = (S - r.mean[c]) * s;
          if (k < schedule::kBlocks) {
            next[g][at] = Relu((x[g][at] + r.beta[c]) + scaled);
          } else {
            // Both forms add the same three terms. Streams 0 and 3 add beta before the skip input
            // x, the others after it, and the rounding can differ.
            const float y = (g == 0 || g == 3) ? (scaled + r.beta[c]) + x[g][at]
                                               : (scaled + x[g][at]) + r.beta[c];
            trace.concatenated[static_cast<std::size_t>(t) * C3 + w * g + c] = Relu(y);
          }
        }
      }
    }
    // The last block has no successor: its result went straight into trace.concatenated, where
    // stream g occupies channels w * g onwards.
    if (k < schedule::kBlocks) x = std::move(next);
  }

  // Up-convolutions, head and output function.
  Tensor u1 = Convolve(convolve, trace.concatenated, n.up1Kernel, cnn::Doubling(T, C3, n.up1Channels));
  NormaliseInPlace(u1, n.up1Channels, n.up1);
  Tensor u2 = Convolve(convolve, u1, n.up2Kernel, cnn::Doubling(2 * T, n.up1Channels, n.up2Channels));
  n.up2Normalisation(u2);
  trace.head = Convolve(convolve, u2, n.headKernel, cnn::SevenTapSame(F, n.up2Channels, n.outChannels));
  // Copied before the output function runs, so that the trace keeps the raw head values beside the
  // final ones.
  trace.output = trace.head;
  n.outputFunction(trace.output);
  return trace;
}

// ---- the two instances ----

InverseDeviationConstants InverseDeviationLiterals(const Image& img) {
  // Both networks take these from CNN1's region, so evaluating CNN2 needs that region of the image
  // too.
  return {img.Literal(image::kCnn1, cnn1_layout::kEpsilonSplat),
          img.Literal(image::kCnn1, cnn1_layout::kMinusThreeSplat),
          img.Literal(image::kCnn1, cnn1_layout::kMinusHalfSplat)};
}

// Fast tanh literals as CNN1's pool holds them (splats; lane 0 is read).
TanhConstants Cnn1TanhLiterals(const Image& img) {
  TanhConstants c{};
  const image::Region& r = image::kCnn1;
  // Read as an integer word because it is a bit mask, applied to the bits of a float in FastTanh.
  c.absMask = img.Word(r, cnn1_layout::kAbsMaskSplat);
  c.bound = img.Literal(r, cnn1_layout::kTanhBoundSplat);
  c.minusNine = img.Literal(r, cnn1_layout::kMinusNineSplat);
  c.nine = img.Literal(r, cnn1_layout::kNineSplat);
  // A splat is four equal floats, 16 bytes, so coefficient 2 starts 32 bytes after the first.
  for (int i = 0; i < 7; ++i) c.numerator[i] = img.Literal(r, cnn1_layout::kTanhNumeratorSplats + 16 * i);
  for (int i = 0; i < 4; ++i)
    c.denominator[i] = img.Literal(r, cnn1_layout::kTanhDenominatorSplats + 16 * i);
  return c;
}

void LocateKernels(Network& n, const Image& img, const cnn::CnnNetwork& k) {
  n.conv1Kernel = img.At(k.region, k.kernels.conv1);
  n.conv2Kernel = img.At(k.region, k.kernels.conv2);
  n.conv3Kernel = img.At(k.region, k.kernels.conv3);
  n.up1Kernel = img.At(k.region, k.kernels.up1);
  n.up2Kernel = img.At(k.region, k.kernels.up2);
  n.headKernel = img.At(k.region, k.kernels.head);
  // The range includes the last buffer. Buffer numbers do not start at 0, hence the subtraction
  // here and at each lookup in Evaluate.
  for (int b = schedule::kFirstKernelBuffer; b <= schedule::kLastKernelBuffer; ++b)
    n.residualKernel[b - schedule::kFirstKernelBuffer] = img.At(k.region, k.residualKernel(b));
}

Network Cnn1Network(const Image& img) {
  namespace L = cnn1_layout;
  const image::Region& region = image::kCnn1;
  const InverseDeviationConstants idc = InverseDeviationLiterals(img);
  constexpr cnn::CnnSizes z = cnn::kCnn1Sizes;
  Network n;
  static_cast<Sizes&>(n) = SizesOf(cnn::kCnn1Sizes);
  LocateKernels(n, img, cnn::kCnn1Network);
  n.conv1 = FromRecord(img, region, L::kConv1Norm, z.conv1Channels, idc, kAbsent);
  n.conv2 = FromRecord(img, region, L::kConv2Norm, z.conv2Channels, idc, kAbsent);
  n.conv3 = FromRecord(img, region, L::kConv3Norm, z.conv3Channels, idc, kAbsent);
  n.up1 = FromRecord(img, region, L::kUp1Norm, z.up1Channels, idc, kAbsent);
  for (int k = 1; k <= schedule::kBlocks; ++k) {
    for (int g = 0; g < schedule::kStreams; ++g) {
      // A stored inverse deviation is passed where the layout has one; for kAbsent, FromRecord
      // falls back to the variance. CNN2 computes all of its own.
      n.first[k][g] = FromRecord(img, region, L::FirstNormalisation(k, g), z.streamWidth, idc,
                                 L::FirstInverseDeviation(k, g));
      n.residual[k][g] = FromRecord(img, region, L::ResidualNormalisation(k, g), z.streamWidth, idc,
                                    L::ResidualInverseDeviation(k, g));
    }
  }
  n.three = img.Literal(region, L::kThreeSplat);
  n.threeSingle = img.Literal(region, L::kThreeSingle);

  std::array<float, z.up2Channels> scale, shift;
  // The vectors lie in groups of four: channel 6 is lane 2 of group 1.
  for (std::size_t c = 0; c < z.up2Channels; ++c) {
    scale[c] = img.At(region, L::UpFoldedScale(static_cast<int>(c / 4)))[c % 4];
    shift[c] = img.At(region, L::UpFoldedShift(static_cast<int>(c / 4)))[c % 4];
  }
  // Here the normalisation is already folded into one scale and one shift per channel. The arrays
  // are captured by value because the closure outlives this function.
  n.up2Normalisation = [scale, shift](Tensor& t) {
    for (std::size_t e = 0; e < t.size(); ++e) t[e] = Relu(t[e] * scale[e % scale.size()] + shift[e % shift.size()]);
  };

  const TanhConstants tanh = Cnn1TanhLiterals(img);
  const float half = img.Literal(region, L::kHalfSplat);
  std::array<float, z.outputChannels> Q, P, R;
  for (int c = 0; c < 3; ++c) {
    Q[c] = img.Literal(region, L::kOutputQSplat[c]);
    P[c] = img.Literal(region, L::kOutputPSplat[c]);
    R[c] = img.Literal(region, L::kOutputRSplat[c]);
  }
  // Each output is tanh(head * half + Q) * P + R with constants per channel; e % 3 is the channel,
  // as each frame holds three values. FastTanh uses the estimated division here.
  n.outputFunction = [=](Tensor& t) {
    for (std::size_t e = 0; e < t.size(); ++e) {
      const int c = static_cast<int>(e % 3);
      const float z = t[e] * half + Q[c];
      const float u = FastTanh(z, tanh, false);
      t[e] = u * P[c] + R[c];
    }
  };
  return n;
}

Network Cnn2Network(const Image& img) {
  namespace L = cnn2_layout;
  const image::Region& region = image::kCnn2;
  const InverseDeviationConstants idc = InverseDeviationLiterals(img);
  constexpr cnn::CnnSizes z = cnn::kCnn2Sizes;
  constexpr int kChunked = 4 * static_cast<int>(L::kOutputChunks);
  Network n;
  static_cast<Sizes&>(n) = SizesOf(cnn::kCnn2Sizes);
  LocateKernels(n, img, cnn::kCnn2Network);
  n.conv1 = FromRecord(img, region, L::kConv1Norm, z.conv1Channels, idc, kAbsent);
  n.conv2 = FromRecord(img, region, L::kConv2Norm, z.conv2Channels, idc, kAbsent);
  n.conv3 = FromRecord(img, region, L::kConv3Norm, z.conv3Channels, idc, kAbsent);
  n.up1 = FromRecord(img, region, L::kUp1Norm, z.up1Channels, idc, kAbsent);
  for (int k = 1; k <= schedule::kBlocks; ++k) {
    for (int g = 0; g < schedule::kStreams; ++g) {
      n.first[k][g] = FromRecord(img, region, L::FirstNormalisation(k, g), z.streamWidth, idc, kAbsent);
      n.residual[k][g] = FromRecord(img, region, L::ResidualNormalisation(k, g), z.streamWidth, idc, kAbsent);
    }
  }
  // CNN2 reads the factor 3.0 from CNN1's pool.
  n.three = img.Literal(image::kCnn1, cnn1_layout::kThreeSplat);
  n.threeSingle = img.Literal(image::kCnn1, cnn1_layout::kThreeSingle);

  // Copies of the closure share this one normalisation, which lives until the last of them is
  // gone.
  auto up2 = std::make_shared<Normalisation>(FromRecord(img, region, L::kUp2Norm, z.up2Channels, idc, kAbsent));
  n.up2Normalisation = [up2](Tensor& t) { NormaliseInPlace(t, z.up2Channels, *up2); };

  // Channels 0..67 in groups of four with CNN1's splats and estimated division;
  // 68..70 one at a time with CNN2's single literals and exact division.
  struct Channel {
    float Q, A, B, half, offset;
    bool exact;
  };
  std::array<Channel, z.outputChannels> ch;
  const float halfSplat = img.Literal(image::kCnn1, cnn1_layout::kHalfSplat);
  const float offsetSplat = img.Literal(region, L::kSigmoidOffsetSplat);
  for (int c = 0; c < kChunked; ++c) {
    ch[c] = {img.At(region, L::OutputQ(c / 4))[c % 4], img.At(region, L::OutputA(c / 4))[c % 4],
             img.At(region, L::OutputB(c / 4))[c % 4], halfSplat, offsetSplat, false};
  }
  // The single literals are indexed from 0, so channel 68 reads entry 0 of kOutputQSingle. A and B
  // are shared by all these channels.
  for (int c = kChunked; c < static_cast<int>(z.outputChannels); ++c) {
    ch[c] = {img.Literal(region, L::kOutputQSingle[c - kChunked]), img.Literal(region, L::kOutputASharedSingle),
             img.Literal(region, L::kOutputBSharedSingle), img.Literal(region, L::kHalfSingle),
             img.Literal(region, L::kSigmoidOffsetSingle), true};
  }
  const TanhConstants splats = Cnn1TanhLiterals(img);
  TanhConstants singles{};
  singles.absMask = splats.absMask;  // the mask exists only in CNN1's pool
  singles.bound = img.Literal(region, L::kTanhBoundSingle);
  singles.minusNine = img.Literal(region, L::kMinusNineSingle);
  singles.nine = img.Literal(region, L::kNineSingle);
  // Single literals are 4 bytes apart, against 16 for the splats.
  for (int i = 0; i < 7; ++i) singles.numerator[i] = img.Literal(region, L::kTanhNumeratorSingles + 4 * i);
  for (int i = 0; i < 4; ++i)
    singles.denominator[i] = img.Literal(region, L::kTanhDenominatorSingles + 4 * i);

  n.outputFunction = [=](Tensor& t) {
    for (std::size_t e = 0; e < t.size(); ++e) {
      const Channel& p = ch[e % z.outputChannels];
      const float z = t[e] * p.half + p.Q;
      const float u = FastTanh(z, p.exact ? singles : splats, p.exact);
      // With half and offset at 0.5 this is a logistic function, 0.5 * tanh(x / 2) + 0.5, scaled
      // by A and shifted by B. A head value of 0 with Q = 0 gives 0.5 * A + B.
      t[e] = ((u * p.half) + p.offset) * p.A + p.B;
    }
  };
  return n;
}

// ---- convolutions ----

void DoubleConvolutionRange(float* out, const float* input, const float* kernel,
                            const ConvolutionShape& s, std::int64_t begin, std::int64_t end) {
  const std::size_t in = static_cast<std::size_t>(s.inputChannels), outs = static_cast<std::size_t>(s.outputChannels);
  // Each call has its own accumulator and writes only output frames begin to end - 1, so calls on
  // separate ranges can run at once without a lock.
  std::vector<double> acc(outs);
  const std::int64_t dilatedLast = (s.inputFrames - 1) * s.inputDilation;
  for (std::int64_t t = begin; t < end; ++t) {
    std::fill(acc.begin(), acc.end(), 0.0);
    for (std::int64_t k = 0; k < s.taps; ++k) {
      const std::int64_t u = t * s.stride + k - s.paddingLeft;
      // Skips taps that meet padding or an inserted zero. With stride 1, paddingLeft 1 and
      // inputDilation 2, output frame 2 has u = 1, 2, 3 for its three taps: only u = 2 is real and
      // reads input frame 1.
      if (u < 0 || u > dilatedLast || u % s.inputDilation != 0) continue;
      const float* frame = input + static_cast<std::size_t>(u / s.inputDilation) * in;
      const float* tap = kernel + static_cast<std::size_t>(k) * in * outs;
      for (std::size_t i = 0; i < in; ++i) {
        const double v = frame[i];
        const float* row = tap + i * outs;
        // A product of two floats fits exactly in a double, so only the additions round here, and
        // the result is rounded to float once, below.
        for (std::size_t o = 0; o < outs; ++o) acc[o] += v * static_cast<double>(row[o]);
      }
    }
    for (std::size_t o = 0; o < outs; ++o) out[static_cast<std::size_t>(t) * outs + o] = static_cast<float>(acc[o]);
  }
}

}  // namespace

ConvolutionRoutine LibraryConvolution(const xla::ExecutableRunOptions* run_options) {
  // Only the pointer is captured: the run options must outlive the returned routine.
  return [run_options](float* out, const float* input, const float* kernel, const ConvolutionShape& s) {
    cnn::Convolve(run_options, out, input, kernel, s);
  };
}

ConvolutionRoutine DoubleConvolution(int threads) {
  return [threads](float* out, const float* input, const float* kernel, const ConvolutionShape& s) {
    const std::int64_t frames = s.outputFrames();
    // No more threads than frames, and at least one part even when threads or frames is 0.
    const std::int64_t parts = std::max<std::int64_t>(1, std::min<std::int64_t>(threads, frames));
    std::vector<std::thread> workers;
    for (std::int64_t p = 0; p < parts; ++p) {
      // Neighbouring ranges share their boundary, so no frame is missed or done twice: 10 frames
      // in 4 parts split at 0, 2, 5, 7 and 10.
      const std::int64_t begin = frames * p / parts;
      const std::int64_t end = frames * (p + 1) / parts;
      // The shape is passed by reference, which holds because the workers are joined before this
      // call returns.
      workers.emplace_back(DoubleConvolutionRange, out, input, kernel, std::cref(s), begin, end);
    }
    for (std::thread& w : workers) w.join();
  };
}

// Builds the constants from literal bit patterns, so FastTanh can be used without a weight image.
TanhConstants DefaultTanhConstants() {
  namespace bits = literal_bits;
  TanhConstants c{};
  c.absMask = bits::kAbsMask;
  c.bound = bits::AsFloat(bits::kTanhSmallBound);
  c.minusNine = bits::AsFloat(bits::kMinusNine);
  c.nine = bits::AsFloat(bits::kNine);
  for (int i = 0; i < 7; ++i) c.numerator[i] = bits::AsFloat(bits::kTanhNumerator[i]);
  for (int i = 0; i < 4; ++i) c.denominator[i] = bits::AsFloat(bits::kTanhDenominator[i]);
  return c;
}

float FastTanh(float x, const TanhConstants& k, bool exactDivision) {
  // Clamps the argument to the range the approximation is used on. A NaN becomes minusNine here
  // and comes out as the value for that bound.
  const float c = Min(Max(x, k.minusNine), k.nine);
  const float s = c * c;
  // Horner's scheme in s = c * c. Seven numerator coefficients times c give an odd polynomial of
  // degree 13, and four denominator coefficients an even one of degree 6, so the quotient is odd
  // like tanh.
  float n = s * k.numerator[0] + k.numerator[1];
  for (int i = 2; i < 7; ++i) n = n * s + k.numerator[i];
  const float num = n * c;
  float d = s * k.denominator[0] + k.denominator[1];
  d = d * s + k.denominator[2];
  d = d * s + k.denominator[3];
  float q;
  if (exactDivision) {
    q = num / d;
  } else {
    const float r = ReciprocalEstimate(d);
    const float q0 = num * r;
    // Corrects the estimated quotient by its remainder: for num = 1, d = 2 and r = 0.499, q0 is
    // 0.499, e is 0.002, and q is about 0.499998.
    const float e = num - d * q0;
    q = e * r + q0;
  }
  // Tests the original x, not the clamped one. Near zero tanh(x) is almost x, so x itself is
  // returned, with its sign.
  const float magnitude = FromBits(Bits(x) & k.absMask);
  return magnitude < k.bound ? x : q;
}

// The network is located anew for each call and the trace owns its tensors, so the image need only
// live for the duration of the call.
CnnTrace Cnn1Reference(const unsigned char* image, const float* input, const ConvolutionRoutine& convolve) {
  return Evaluate(Cnn1Network(Image{image}), input, convolve);
}

CnnTrace Cnn2Reference(const unsigned char* image, const float* input, const ConvolutionRoutine& convolve) {
  return Evaluate(Cnn2Network(Image{image}), input, convolve);
}

}  // namespace velunor::reference
