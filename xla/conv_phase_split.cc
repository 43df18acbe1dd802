#include "xla/conv_phase_split.h"

namespace xla {

bool SuitsPhaseSplit(const ConvGeometry& g) {
  return IsSingleRow(g) && g.inputColDilation > 1 && g.colStride == 1 &&
         g.kernelColDilation == 1;
}

std::vector<PatchSelection> PhaseSelections(const ConvGeometry& g) {
  const std::int64_t d = g.inputColDilation;
  std::vector<PatchSelection> phases;
  // Output column t reads dilated position t + tap - paddingLeft; its phase is that
  // position's remainder modulo d at tap 0.
  for (std::int64_t first = 0; first < d && first < g.outputCols; ++first) {
    const std::int64_t phase = ((first - g.paddingLeft) % d + d) % d;
    PatchSelection selection{first, d, (g.outputCols - first + d - 1) / d, {}};
    for (std::int64_t tap = 0; tap < g.kernelCols; ++tap)
      if ((phase + tap) % d == 0) selection.taps.push_back(tap);
    phases.push_back(selection);
  }
  return phases;
}

}  // namespace xla
