/*
 * Turns each network of the list into a class over the compiled-function base, pairing its entry
 * function with its buffer table, parameter index and result index. A constructor asks
 * SharedDescriptor for the record, which MakeDescriptor fills on the first call, and hands it to
 * the base with the allocation mode. Later instances of that class get the same record, so it has
 * to stay unchanged once built.
 */
#include "runtime/compiled_networks.h"

#include <cstdint>
#include <type_traits>

#include "graphs/buffer_roles.h"
#include "graphs/entry_functions.h"
#include "runtime/buffer_descriptions.h"

namespace velunor {
namespace {

using tensorflow::CompiledNetworkDescriptor;

// A static with a non-trivial destructor would register an exit handler on first use; adding a
// std::vector field, for example, stops the build here.
static_assert(std::is_trivially_destructible_v<CompiledNetworkDescriptor>,
              "a descriptor must not register work for the library's unloading");

// Every network has one entry parameter, its input sequence: kFfnnParameterIndices, ...
#define VELUNOR_DEFINE_PARAMETER_INDICES(UPPER, lower, Camel) \
  constexpr std::int32_t k##Camel##ParameterIndices[] = {k##Camel##Buffers.parameter};
// These arrays have static storage, so the pointer a descriptor keeps to one stays valid after
// MakeDescriptor returns.
VELUNOR_FOR_EACH_NETWORK(VELUNOR_DEFINE_PARAMETER_INDICES)
#undef VELUNOR_DEFINE_PARAMETER_INDICES

// Each class keeps its descriptor in a function-local static, filled on first use. The
// record is trivially destructible and lives in the library's own data: nothing to
// allocate (so nothing to fail) and nothing left behind when a host unloads the library.
template <std::size_t Parameters>
CompiledNetworkDescriptor MakeDescriptor(tensorflow::CompiledEntryFunction entry,
                                               const xla::cpu_function_runtime::BufferDescription* buffers,
                                               BufferDescriptionTable table,
                                               const std::int32_t (&parameterIndices)[Parameters],
                                               const BufferRoles& roles, std::size_t routineWorkspaceFloats) {
  CompiledNetworkDescriptor descriptor;
  descriptor.entryFunction = entry;
  descriptor.bufferDescriptions = buffers;
  descriptor.bufferCount = table.count;
  descriptor.parameterBufferIndices = parameterIndices;
  // Deduced from the array's type, so a one-element array gives 1 and the count cannot drift from
  // the indices.
  descriptor.parameterCount = Parameters;
  descriptor.resultBufferIndex = static_cast<std::uint64_t>(roles.resultTuple);
  descriptor.routineWorkspaceFloats = routineWorkspaceFloats;
  return descriptor;
}

}  // namespace

// SharedDescriptor runs before the base is constructed, which works because it is static and
// touches no instance. The language guards the local static's initialization, so threads that
// construct the first instances together still build one record.
#define VELUNOR_DEFINE_COMPILED_NETWORK(UPPER, lower, Camel)                                                  \
  VX_##UPPER##_vx_Qm7RkPaWdL2nHyce::VX_##UPPER##_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode mode)                \
      : XlaCompiledCpuFunction(SharedDescriptor(), mode) {}                                                    \
  VX_##UPPER##_vx_Qm7RkPaWdL2nHyce::~VX_##UPPER##_vx_Qm7RkPaWdL2nHyce() = default;                             \
  const CompiledNetworkDescriptor& VX_##UPPER##_vx_Qm7RkPaWdL2nHyce::SharedDescriptor() {                       \
    static const CompiledNetworkDescriptor descriptor =                                                        \
        MakeDescriptor(lower##Forward, SharedBufferDescriptions(), Camel##BufferDescriptions(),                 \
                       k##Camel##ParameterIndices, k##Camel##Buffers, lower##RoutineWorkspaceFloats());         \
    return descriptor;                                                                                         \
  }                                                                                                            \
  const xla::cpu_function_runtime::BufferDescription* VX_##UPPER##_vx_Qm7RkPaWdL2nHyce::SharedBufferDescriptions() { \
    return Camel##BufferDescriptions().entries;                                                                \
  }
VELUNOR_FOR_EACH_NETWORK(VELUNOR_DEFINE_COMPILED_NETWORK)
#undef VELUNOR_DEFINE_COMPILED_NETWORK

}  // namespace velunor
