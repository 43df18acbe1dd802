/*
 * Construction gathers the memory a network works in; a run then resets the routine context, calls
 * the entry function and reads the failure flag back. The run options carry the context's address
 * into that call, since the entry function itself returns nothing.
 */
#include "xla/xla_compiled_cpu_function.h"

namespace tensorflow {

XlaCompiledCpuFunction::XlaCompiledCpuFunction(const CompiledNetworkDescriptor& descriptor,
                                               AllocMode mode)
    : entry_function_(descriptor.entryFunction),
      result_index_(descriptor.resultBufferIndex),
      buffer_descriptions_(descriptor.bufferDescriptions),
      parameter_buffer_indices_(descriptor.parameterBufferIndices),
      parameter_count_(descriptor.parameterCount),
      buffer_table_(new void*[descriptor.bufferCount]),
      parameter_names_(descriptor.parameterNames),
      result_names_(descriptor.resultNames),
      shape_description_(descriptor.shapeDescription),
      profile_description_(descriptor.profileDescription) {
  // A constructor that throws never has its destructor run, so the raw pointers are released by
  // hand in the handler.
  try {
    buffer_block_ = xla::cpu_function_runtime::MallocContiguousBuffers(
        buffer_descriptions_, descriptor.bufferCount,
        mode == AllocMode::kParametersResultsAndTemporaries, buffer_table_);
    // The trailing parentheses zero the counters; without a profile description the entry function
    // is handed null.
    if (profile_description_ != nullptr) {
      profile_counters_ = new std::int64_t[descriptor.profileCounterCount]();
    }
    routine_context_.Reserve(descriptor.routineWorkspaceFloats);
    run_options_.set_routine_context(&routine_context_);
  } catch (...) {
    xla::cpu_function_runtime::FreeContiguous(buffer_block_);
    delete[] buffer_table_;
    delete[] profile_counters_;
    throw;
  }
}

XlaCompiledCpuFunction::~XlaCompiledCpuFunction() {
  xla::cpu_function_runtime::FreeContiguous(buffer_block_);
  delete[] buffer_table_;
  delete[] profile_counters_;
}

bool XlaCompiledCpuFunction::Run() {
  // Comes before the call, so that a failure in an earlier run is not reported for this one.
  routine_context_.StartRun();
  entry_function_(buffer_table_[result_index_], &run_options_, nullptr, buffer_table_,
                  profile_counters_);
  return !routine_context_.failed();
}

}  // namespace tensorflow
