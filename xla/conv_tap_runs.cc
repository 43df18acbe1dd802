#include "xla/conv_tap_runs.h"

#include <algorithm>
#include <numeric>

namespace xla {
namespace {

// Rounds towards minus infinity; divisor > 0.
std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return value % divisor != 0 && value < 0 ? quotient - 1 : quotient;
}

std::int64_t Remainder(std::int64_t value, std::int64_t divisor) { return value - FloorDivide(value, divisor) * divisor; }

}  // namespace

bool InputRowOf(const ConvGeometry& g, std::int64_t oy, std::int64_t ky, std::int64_t* iy) {
  const std::int64_t position = oy * g.rowStride + ky * g.kernelRowDilation - g.paddingTop;
  if (position < 0 || position > (g.inputRows - 1) * g.inputRowDilation) return false;
  if (position % g.inputRowDilation != 0) return false;
  *iy = position / g.inputRowDilation;
  return true;
}

bool TapRunWithin(const ConvGeometry& g, std::int64_t kx, std::int64_t first, std::int64_t last, TapRun* run) {
  const std::int64_t d = g.inputColDilation;
  // Position of output o in the dilated, padded row: o * stride + offset; a real
  // input column where it is a multiple of d. That repeats every step outputs.
  const std::int64_t offset = kx * g.kernelColDilation - g.paddingLeft;
  const std::int64_t step = d / std::gcd(g.colStride, d);
  std::int64_t start = first;
  while (start < last && start < first + step && Remainder(start * g.colStride + offset, d) != 0) ++start;
  if (start >= last || start >= first + step) return false;
  const std::int64_t input = (start * g.colStride + offset) / d;  // exact
  const std::int64_t inputStep = step * g.colStride / d;
  // Outputs start + j * step for j in [low, high] read input + j * inputStep.
  const std::int64_t low = input >= 0 ? 0 : (-input + inputStep - 1) / inputStep;
  const std::int64_t high = std::min((last - 1 - start) / step, FloorDivide(g.inputCols - 1 - input, inputStep));
  if (high < low) return false;
  *run = {start + low * step, step, high - low + 1, input + low * inputStep, inputStep};
  return true;
}

}  // namespace xla
