// A one-row convolution over a dilated input (d - 1 zeros between neighbouring
// frames), stride 1 and an undilated kernel: output columns of the same phase
// modulo d meet real input columns through the same taps only (for an
// up-convolution with d = 2 and 3 taps, even outputs through taps 0 and 2, odd ones
// through tap 1). One product per phase over just those taps skips the
// multiplications by the inserted zeros.
#pragma once

#include <cstdint>
#include <vector>

#include "xla/conv_patch_matrix.h"

namespace xla {

bool SuitsPhaseSplit(const ConvGeometry& geometry);

// The output columns and live taps of each phase that has output columns.
std::vector<PatchSelection> PhaseSelections(const ConvGeometry& geometry);

}  // namespace xla
