#include "runtime/compiled_networks.h"

#include <cstdint>
#include <type_traits>

#include "graphs/buffer_roles.h"
#include "graphs/entry_functions.h"
#include "runtime/buffer_descriptions.h"

namespace velunor {
namespace {

using tensorflow::CompiledNetworkDescriptor;

static_assert(std::is_trivially_destructible_v<CompiledNetworkDescriptor>,
              "a descriptor must not register work for the library's unloading");

// Every network has one entry parameter, its input sequence.
constexpr std::int32_t kFfnnParameterIndices[] = {kFfnnBuffers.parameter};
constexpr std::int32_t kCnn1ParameterIndices[] = {kCnn1Buffers.parameter};
constexpr std::int32_t kCnn2ParameterIndices[] = {kCnn2Buffers.parameter};
constexpr std::int32_t kDurnnParameterIndices[] = {kDurnnBuffers.parameter};

// Each class keeps its descriptor in a function-local static, filled on first use. The
// record is trivially destructible and lives in the library's own data: nothing to
// allocate (so nothing to fail) and nothing left behind when a host unloads the library.
template <std::size_t Parameters>
CompiledNetworkDescriptor MakeDescriptor(tensorflow::CompiledEntryFunction entry,
                                               const xla::cpu_function_runtime::BufferDescription* buffers,
                                               BufferDescriptionTable table,
                                               const std::int32_t (&parameterIndices)[Parameters],
                                               const BufferRoles& roles) {
  CompiledNetworkDescriptor descriptor;
  descriptor.entryFunction = entry;
  descriptor.bufferDescriptions = buffers;
  descriptor.bufferCount = table.count;
  descriptor.parameterBufferIndices = parameterIndices;
  descriptor.parameterCount = Parameters;
  descriptor.resultBufferIndex = static_cast<std::uint64_t>(roles.resultTuple);
  return descriptor;
}

}  // namespace

VX_FFNN_vx_Qm7RkPaWdL2nHyce::VX_FFNN_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode mode)
    : XlaCompiledCpuFunction(SharedDescriptor(), mode) {}
VX_FFNN_vx_Qm7RkPaWdL2nHyce::~VX_FFNN_vx_Qm7RkPaWdL2nHyce() = default;
const CompiledNetworkDescriptor& VX_FFNN_vx_Qm7RkPaWdL2nHyce::SharedDescriptor() {
  static const CompiledNetworkDescriptor descriptor =
      MakeDescriptor(ffnnForward, SharedBufferDescriptions(), FfnnBufferDescriptions(),
                    kFfnnParameterIndices, kFfnnBuffers);
  return descriptor;
}
const xla::cpu_function_runtime::BufferDescription* VX_FFNN_vx_Qm7RkPaWdL2nHyce::SharedBufferDescriptions() {
  return FfnnBufferDescriptions().entries;
}

VX_CNN1_vx_Qm7RkPaWdL2nHyce::VX_CNN1_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode mode)
    : XlaCompiledCpuFunction(SharedDescriptor(), mode) {}
VX_CNN1_vx_Qm7RkPaWdL2nHyce::~VX_CNN1_vx_Qm7RkPaWdL2nHyce() = default;
const CompiledNetworkDescriptor& VX_CNN1_vx_Qm7RkPaWdL2nHyce::SharedDescriptor() {
  static const CompiledNetworkDescriptor descriptor =
      MakeDescriptor(cnn1Forward, SharedBufferDescriptions(), Cnn1BufferDescriptions(),
                    kCnn1ParameterIndices, kCnn1Buffers);
  return descriptor;
}
const xla::cpu_function_runtime::BufferDescription* VX_CNN1_vx_Qm7RkPaWdL2nHyce::SharedBufferDescriptions() {
  return Cnn1BufferDescriptions().entries;
}

VX_CNN2_vx_Qm7RkPaWdL2nHyce::VX_CNN2_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode mode)
    : XlaCompiledCpuFunction(SharedDescriptor(), mode) {}
VX_CNN2_vx_Qm7RkPaWdL2nHyce::~VX_CNN2_vx_Qm7RkPaWdL2nHyce() = default;
const CompiledNetworkDescriptor& VX_CNN2_vx_Qm7RkPaWdL2nHyce::SharedDescriptor() {
  static const CompiledNetworkDescriptor descriptor =
      MakeDescriptor(cnn2Forward, SharedBufferDescriptions(), Cnn2BufferDescriptions(),
                    kCnn2ParameterIndices, kCnn2Buffers);
  return descriptor;
}
const xla::cpu_function_runtime::BufferDescription* VX_CNN2_vx_Qm7RkPaWdL2nHyce::SharedBufferDescriptions() {
  return Cnn2BufferDescriptions().entries;
}

VX_DURNN_vx_Qm7RkPaWdL2nHyce::VX_DURNN_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode mode)
    : XlaCompiledCpuFunction(SharedDescriptor(), mode) {}
VX_DURNN_vx_Qm7RkPaWdL2nHyce::~VX_DURNN_vx_Qm7RkPaWdL2nHyce() = default;
const CompiledNetworkDescriptor& VX_DURNN_vx_Qm7RkPaWdL2nHyce::SharedDescriptor() {
  static const CompiledNetworkDescriptor descriptor =
      MakeDescriptor(durnnForward, SharedBufferDescriptions(), DurnnBufferDescriptions(),
                    kDurnnParameterIndices, kDurnnBuffers);
  return descriptor;
}
const xla::cpu_function_runtime::BufferDescription* VX_DURNN_vx_Qm7RkPaWdL2nHyce::SharedBufferDescriptions() {
  return DurnnBufferDescriptions().entries;
}

}  // namespace velunor
