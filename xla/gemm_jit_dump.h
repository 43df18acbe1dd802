// The files the GEMM library may write about its generated kernels. Dumping is
// controlled by MKLDNN_JIT_DUMP: exactly "1" turns it on, anything else (or unset)
// off; each generated kernel then goes to "dnnl_dump_cpu_<kernel name>.<counter>.bin"
// in the current directory. The library's own dump settings are overridden either
// way, and its profiling output (a perf map in /tmp, jitdump files under
// $HOME/.debug/jit, asked for by ONEDNN_JIT_PROFILE or DNNL_JIT_PROFILE) is always
// off, so no other variable makes it write files.
#pragma once

namespace xla {

// Applies the settings; the first call reads the variable, later calls do nothing.
// Must run before the GEMM library generates its first kernel.
void ApplyGemmJitDumpSetting();

// The rule applied to the variable's value (null when unset); exposed for tests.
bool GemmJitDumpRequested(const char* value);

}  // namespace xla
