// The four network entry functions. A compiled network calls its entry function once
// per run with the result tuple, its run options and its buffer table; the function
// reads its input from the parameter buffer, works in its scratch (and output)
// buffer, writes its output buffer and stores that buffer's address in element 0 of
// the result tuple.
//
// Each entry function reads the embedded weight image. The matching *Evaluate
// function does the same work on an image given by its base address, so that tests
// can run a network on a crafted image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphs/network_list.h"
#include "xla/executable_run_options.h"

namespace velunor {

using NetworkEntryFunction = void (*)(void* result_slot, const xla::ExecutableRunOptions* run_options,
                                      const void** arguments, void** buffer_table,
                                      std::int64_t* profile_counters);

#define VELUNOR_DECLARE_ENTRY_FUNCTIONS(UPPER, lower, Camel)                                       \
  void lower##Forward(void* result_slot, const xla::ExecutableRunOptions* run_options,             \
                      const void** arguments, void** buffer_table, std::int64_t* profile_counters); \
  void lower##Evaluate(const unsigned char* image, const xla::ExecutableRunOptions* run_options,   \
                       void** buffer_table);                                                        \
  std::size_t lower##RoutineWorkspaceFloats();
// lowerRoutineWorkspaceFloats: the working memory, in floats, of the network's largest
// runtime routine call (the compiled network reserves it once, so that no run allocates).
VELUNOR_FOR_EACH_NETWORK(VELUNOR_DECLARE_ENTRY_FUNCTIONS)
#undef VELUNOR_DECLARE_ENTRY_FUNCTIONS

}  // namespace velunor
