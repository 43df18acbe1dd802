#include "runtime/compiled_networks.h"

#include <cstdint>

#include "graphs/buffer_roles.h"
#include "graphs/entry_functions.h"
#include "runtime/buffer_descriptions.h"

namespace velunor {
namespace {

using tensorflow::CompiledNetworkDescriptor;

// Every network has one entry parameter, its input sequence.
constexpr std::int32_t kFfnnParameterIndices[] = {kFfnnBuffers.parameter};
constexpr std::int32_t kCnn1ParameterIndices[] = {kCnn1Buffers.parameter};
constexpr std::int32_t kCnn2ParameterIndices[] = {kCnn2Buffers.parameter};
constexpr std::int32_t kDurnnParameterIndices[] = {kDurnnBuffers.parameter};

// Heap-allocated on first use and never released; the caller's static guard makes a
// failed allocation be retried by the next call.
template <std::size_t Parameters>
const CompiledNetworkDescriptor* NewDescriptor(tensorflow::CompiledEntryFunction entry,
                                               const xla::cpu_function_runtime::BufferDescription* buffers,
                                               BufferDescriptionTable table,
                                               const std::int32_t (&parameterIndices)[Parameters],
                                               const BufferRoles& roles) {
  auto* descriptor = new CompiledNetworkDescriptor;
  descriptor->entryFunction = entry;
  descriptor->bufferDescriptions = buffers;
  descriptor->bufferCount = table.count;
  descriptor->parameterBufferIndices = parameterIndices;
  descriptor->parameterCount = Parameters;
  descriptor->resultBufferIndex = static_cast<std::uint64_t>(roles.resultTuple);
  return descriptor;
}

}  // namespace

VX_FFNN_vx_Qm7RkPaWdL2nHyce::VX_FFNN_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode mode)
    : XlaCompiledCpuFunction(SharedDescriptor(), mode) {}
VX_FFNN_vx_Qm7RkPaWdL2nHyce::~VX_FFNN_vx_Qm7RkPaWdL2nHyce() = default;
const CompiledNetworkDescriptor& VX_FFNN_vx_Qm7RkPaWdL2nHyce::SharedDescriptor() {
  static const CompiledNetworkDescriptor* const descriptor =
      NewDescriptor(ffnnForward, SharedBufferDescriptions(), FfnnBufferDescriptions(),
                    kFfnnParameterIndices, kFfnnBuffers);
  return *descriptor;
}
const xla::cpu_function_runtime::BufferDescription* VX_FFNN_vx_Qm7RkPaWdL2nHyce::SharedBufferDescriptions() {
  return FfnnBufferDescriptions().entries;
}

VX_CNN1_vx_Qm7RkPaWdL2nHyce::VX_CNN1_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode mode)
    : XlaCompiledCpuFunction(SharedDescriptor(), mode) {}
VX_CNN1_vx_Qm7RkPaWdL2nHyce::~VX_CNN1_vx_Qm7RkPaWdL2nHyce() = default;
const CompiledNetworkDescriptor& VX_CNN1_vx_Qm7RkPaWdL2nHyce::SharedDescriptor() {
  static const CompiledNetworkDescriptor* const descriptor =
      NewDescriptor(cnn1Forward, SharedBufferDescriptions(), Cnn1BufferDescriptions(),
                    kCnn1ParameterIndices, kCnn1Buffers);
  return *descriptor;
}
const xla::cpu_function_runtime::BufferDescription* VX_CNN1_vx_Qm7RkPaWdL2nHyce::SharedBufferDescriptions() {
  return Cnn1BufferDescriptions().entries;
}

VX_CNN2_vx_Qm7RkPaWdL2nHyce::VX_CNN2_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode mode)
    : XlaCompiledCpuFunction(SharedDescriptor(), mode) {}
VX_CNN2_vx_Qm7RkPaWdL2nHyce::~VX_CNN2_vx_Qm7RkPaWdL2nHyce() = default;
const CompiledNetworkDescriptor& VX_CNN2_vx_Qm7RkPaWdL2nHyce::SharedDescriptor() {
  static const CompiledNetworkDescriptor* const descriptor =
      NewDescriptor(cnn2Forward, SharedBufferDescriptions(), Cnn2BufferDescriptions(),
                    kCnn2ParameterIndices, kCnn2Buffers);
  return *descriptor;
}
const xla::cpu_function_runtime::BufferDescription* VX_CNN2_vx_Qm7RkPaWdL2nHyce::SharedBufferDescriptions() {
  return Cnn2BufferDescriptions().entries;
}

VX_DURNN_vx_Qm7RkPaWdL2nHyce::VX_DURNN_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode mode)
    : XlaCompiledCpuFunction(SharedDescriptor(), mode) {}
VX_DURNN_vx_Qm7RkPaWdL2nHyce::~VX_DURNN_vx_Qm7RkPaWdL2nHyce() = default;
const CompiledNetworkDescriptor& VX_DURNN_vx_Qm7RkPaWdL2nHyce::SharedDescriptor() {
  static const CompiledNetworkDescriptor* const descriptor =
      NewDescriptor(durnnForward, SharedBufferDescriptions(), DurnnBufferDescriptions(),
                    kDurnnParameterIndices, kDurnnBuffers);
  return *descriptor;
}
const xla::cpu_function_runtime::BufferDescription* VX_DURNN_vx_Qm7RkPaWdL2nHyce::SharedBufferDescriptions() {
  return DurnnBufferDescriptions().entries;
}

}  // namespace velunor
