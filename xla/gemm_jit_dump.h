// Dumping of the GEMM library's generated kernels, controlled by MKLDNN_JIT_DUMP:
// exactly "1" turns it on, anything else (or unset) off. The library's own dump
// settings are overridden either way, so no other variable makes it write files.
// Each generated kernel goes to "dnnl_dump_cpu_<kernel name>.<counter>.bin" in the
// current directory.
#pragma once

namespace xla {

// Applies the setting; the first call reads the variable, later calls do nothing.
// Must run before the GEMM library generates its first kernel.
void ApplyGemmJitDumpSetting();

// The rule applied to the variable's value (null when unset); exposed for tests.
bool GemmJitDumpRequested(const char* value);

}  // namespace xla
