// Stand-in for the ahead-of-time runtime's compiled CPU function: binds a network
// entry function to its buffer table, its buffer block and its run options, and
// calls the function on a run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xla/cpu_function_runtime.h"
#include "xla/executable_run_options.h"
#include "xla/routine_context.h"

namespace tensorflow {

// The entry function of a compiled function: it reads its parameters through the
// buffer table and stores the address of its output in the result tuple.
using CompiledEntryFunction = void (*)(void* result_slot, const xla::ExecutableRunOptions* run_options,
                                       const void** arguments, void** buffer_table,
                                       std::int64_t* profile_counters);

// The static data of one compiled function, shared by all of its instances.
struct CompiledNetworkDescriptor {
  CompiledEntryFunction entryFunction = nullptr;
  const xla::cpu_function_runtime::BufferDescription* bufferDescriptions = nullptr;
  std::uint64_t bufferCount = 0;
  // One buffer index per entry parameter.
  const std::int32_t* parameterBufferIndices = nullptr;
  std::int64_t parameterCount = 0;
  std::uint64_t resultBufferIndex = 0;
  const char** parameterNames = nullptr;
  const char** resultNames = nullptr;
  const void* shapeDescription = nullptr;
  // Profiling is on only when this is set.
  const void* profileDescription = nullptr;
  std::int64_t profileCounterCount = 0;
  // Working memory of the runtime routines that the entry function calls, for the
  // largest of its calls; reserved once per instance.
  std::size_t routineWorkspaceFloats = 0;
};

class XlaCompiledCpuFunction {
 public:
  enum class AllocMode : int {
    // The block also holds a slice for every parameter buffer.
    kParametersResultsAndTemporaries = 0,
    // Parameter entries stay null until the caller points them at its own memory.
    kResultsAndTemporariesOnly = 1,
  };

  // Builds the buffer table, the buffer block and the routines' working memory.
  // Throws std::bad_alloc, having released whatever it got, when memory runs out.
  XlaCompiledCpuFunction(const CompiledNetworkDescriptor& descriptor, AllocMode mode);
  virtual ~XlaCompiledCpuFunction();
  XlaCompiledCpuFunction(const XlaCompiledCpuFunction&) = delete;
  XlaCompiledCpuFunction& operator=(const XlaCompiledCpuFunction&) = delete;

  void set_thread_pool(const Eigen::ThreadPoolDevice* pool) {
    run_options_.set_intra_op_thread_pool(pool);
  }
  // Points the buffer of entry parameter `index` at caller memory (not range-tested).
  void set_arg_data(std::size_t index, const void* data) {
    buffer_table_[parameter_buffer_indices_[index]] = const_cast<void*>(data);
  }
  // Evaluates the function; false when a runtime routine could not do its product
  // (the output is then undefined, and the next run starts afresh).
  bool Run();
  // Element `index` of the result tuple, which the entry function sets.
  void* result_data(std::size_t index) const {
    return static_cast<void* const*>(buffer_table_[result_index_])[index];
  }

  void* const* buffer_table() const { return buffer_table_; }
  const void* buffer_block() const { return buffer_block_; }
  const xla::ExecutableRunOptions& run_options() const { return run_options_; }
  const xla::RoutineContext& routine_context() const { return routine_context_; }
  const xla::cpu_function_runtime::BufferDescription* buffer_descriptions() const {
    return buffer_descriptions_;
  }
  const std::int64_t* profile_counters() const { return profile_counters_; }

 private:
  CompiledEntryFunction entry_function_;
  std::size_t result_index_;
  const xla::cpu_function_runtime::BufferDescription* buffer_descriptions_;
  const std::int32_t* parameter_buffer_indices_;
  std::int64_t parameter_count_;
  void** buffer_table_ = nullptr;
  void* buffer_block_ = nullptr;
  std::int64_t* profile_counters_ = nullptr;
  xla::RoutineContext routine_context_;
  xla::ExecutableRunOptions run_options_;
  const char** parameter_names_;
  const char** result_names_;
  const void* shape_description_;
  const void* profile_description_;
};

}  // namespace tensorflow
