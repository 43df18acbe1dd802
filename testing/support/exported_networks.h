// The four networks as a host reaches them: the exported run function, the name it is
// resolved by, and the floats it reads and writes.
#pragma once

#include <cstddef>

#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor::testing {

struct ExportedNetwork {
  const char* name;    // "FFNN"
  const char* symbol;  // "RunFFNN", for a host that loads the library by path
  VxRunFunction run;
  std::size_t inputFloats, outputFloats;
  int outputChannels;  // values per output frame
};

inline constexpr ExportedNetwork kFfnnExport{"FFNN", "RunFFNN", RunFFNN, VX_FFNN_INPUT_SIZE,
                                             VX_FFNN_OUTPUT_SIZE, 1024};
inline constexpr ExportedNetwork kCnn1Export{"CNN1", "RunCNN1", RunCNN1, VX_CNN1_INPUT_SIZE,
                                             VX_CNN1_OUTPUT_SIZE, 3};
inline constexpr ExportedNetwork kCnn2Export{"CNN2", "RunCNN2", RunCNN2, VX_CNN2_INPUT_SIZE,
                                             VX_CNN2_OUTPUT_SIZE, 71};
inline constexpr ExportedNetwork kDurnnExport{"DURNN", "RunDURNN", RunDURNN, VX_DURNN_INPUT_SIZE,
                                              VX_DURNN_OUTPUT_SIZE, 12};

// In the order the network set holds them.
inline constexpr const ExportedNetwork* kExportedNetworks[] = {&kFfnnExport, &kCnn1Export,
                                                               &kCnn2Export, &kDurnnExport};

}  // namespace velunor::testing
