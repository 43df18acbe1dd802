// The four compiled networks: each binds one network entry function and its
// buffer-description table to the compiled-function base. A class's descriptor is
// built on first use and shared by every instance in the process.
#pragma once

#include "xla/xla_compiled_cpu_function.h"

namespace velunor {

using CompiledNetworkMode = tensorflow::XlaCompiledCpuFunction::AllocMode;

class VX_FFNN_vx_Qm7RkPaWdL2nHyce : public tensorflow::XlaCompiledCpuFunction {
 public:
  explicit VX_FFNN_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode mode);
  ~VX_FFNN_vx_Qm7RkPaWdL2nHyce() override;
  static const tensorflow::CompiledNetworkDescriptor& SharedDescriptor();
  static const xla::cpu_function_runtime::BufferDescription* SharedBufferDescriptions();
};

class VX_CNN1_vx_Qm7RkPaWdL2nHyce : public tensorflow::XlaCompiledCpuFunction {
 public:
  explicit VX_CNN1_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode mode);
  ~VX_CNN1_vx_Qm7RkPaWdL2nHyce() override;
  static const tensorflow::CompiledNetworkDescriptor& SharedDescriptor();
  static const xla::cpu_function_runtime::BufferDescription* SharedBufferDescriptions();
};

class VX_CNN2_vx_Qm7RkPaWdL2nHyce : public tensorflow::XlaCompiledCpuFunction {
 public:
  explicit VX_CNN2_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode mode);
  ~VX_CNN2_vx_Qm7RkPaWdL2nHyce() override;
  static const tensorflow::CompiledNetworkDescriptor& SharedDescriptor();
  static const xla::cpu_function_runtime::BufferDescription* SharedBufferDescriptions();
};

class VX_DURNN_vx_Qm7RkPaWdL2nHyce : public tensorflow::XlaCompiledCpuFunction {
 public:
  explicit VX_DURNN_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode mode);
  ~VX_DURNN_vx_Qm7RkPaWdL2nHyce() override;
  static const tensorflow::CompiledNetworkDescriptor& SharedDescriptor();
  static const xla::cpu_function_runtime::BufferDescription* SharedBufferDescriptions();
};

}  // namespace velunor
