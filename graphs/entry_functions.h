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

#include <cstdint>

#include "xla/executable_run_options.h"

namespace velunor {

using NetworkEntryFunction = void (*)(void* result_slot, const xla::ExecutableRunOptions* run_options,
                                      const void** arguments, void** buffer_table,
                                      std::int64_t* profile_counters);

void ffnnForward(void* result_slot, const xla::ExecutableRunOptions* run_options,
                 const void** arguments, void** buffer_table, std::int64_t* profile_counters);
void cnn1Forward(void* result_slot, const xla::ExecutableRunOptions* run_options,
                 const void** arguments, void** buffer_table, std::int64_t* profile_counters);
void cnn2Forward(void* result_slot, const xla::ExecutableRunOptions* run_options,
                 const void** arguments, void** buffer_table, std::int64_t* profile_counters);
void durnnForward(void* result_slot, const xla::ExecutableRunOptions* run_options,
                  const void** arguments, void** buffer_table, std::int64_t* profile_counters);

void ffnnEvaluate(const unsigned char* image, const xla::ExecutableRunOptions* run_options,
                  void** buffer_table);
void cnn1Evaluate(const unsigned char* image, const xla::ExecutableRunOptions* run_options,
                  void** buffer_table);
void cnn2Evaluate(const unsigned char* image, const xla::ExecutableRunOptions* run_options,
                  void** buffer_table);
void durnnEvaluate(const unsigned char* image, const xla::ExecutableRunOptions* run_options,
                   void** buffer_table);

}  // namespace velunor
