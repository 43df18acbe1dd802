// The four compiled networks: each binds one network entry function and its
// buffer-description table to the compiled-function base. A class's descriptor is
// built on first use and shared by every instance in the process.
#pragma once

#include "graphs/network_list.h"
#include "xla/xla_compiled_cpu_function.h"

namespace velunor {

using CompiledNetworkMode = tensorflow::XlaCompiledCpuFunction::AllocMode;

// VX_FFNN_vx_Qm7RkPaWdL2nHyce, VX_CNN1_vx_Qm7RkPaWdL2nHyce, ...
#define VELUNOR_DECLARE_COMPILED_NETWORK(UPPER, lower, Camel)                                   \
  class VX_##UPPER##_vx_Qm7RkPaWdL2nHyce : public tensorflow::XlaCompiledCpuFunction {          \
   public:                                                                                      \
    explicit VX_##UPPER##_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode mode);                        \
    ~VX_##UPPER##_vx_Qm7RkPaWdL2nHyce() override;                                               \
    static const tensorflow::CompiledNetworkDescriptor& SharedDescriptor();                     \
    static const xla::cpu_function_runtime::BufferDescription* SharedBufferDescriptions();      \
  };
VELUNOR_FOR_EACH_NETWORK(VELUNOR_DECLARE_COMPILED_NETWORK)
#undef VELUNOR_DECLARE_COMPILED_NETWORK

}  // namespace velunor
