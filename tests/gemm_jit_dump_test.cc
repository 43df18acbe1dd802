// MKLDNN_JIT_DUMP decides alone whether the GEMM library writes files about its
// generated kernels: each case runs one product in a child process of this binary,
// with an empty current directory, HOME and TMPDIR of its own, and counts what
// appears there and as the child's perf map in /tmp.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/program_run.h"
#include "xla/gemm_jit_dump.h"

namespace {

namespace fs = std::filesystem;

// A new, empty directory of its own under the system's temporary directory.
fs::path MakeEmptyDirectory() {
  std::random_device random;
  for (;;) {
    const fs::path directory = fs::temp_directory_path() / ("velunor_jit_files_" + std::to_string(random()));
    if (fs::create_directory(directory)) return directory;
  }
}

// Every file below directory, as paths relative to it after `prefix`; removes them
// and the directory.
void Collect(const fs::path& directory, const std::string& prefix, std::vector<std::string>* found) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    if (!entry.is_directory()) found->push_back(prefix + entry.path().lexically_relative(directory).generic_string());
  }
  fs::remove_all(directory);
}

// The files that one product writes with the given variables set on top of this
// process's environment (the GEMM library's own dump and profiling variables removed).
std::vector<std::string> FilesWrittenWith(const std::vector<std::string>& assignments) {
  const fs::path cwd = MakeEmptyDirectory(), home = MakeEmptyDirectory(), tmp = MakeEmptyDirectory();
  velunor::platform::ProgramRun run{
      velunor::platform::ThisExecutable(),
      {"--gtest_filter=Threads/RuntimeMatmul.DenseLayerNeedsNoTranspose/0"},
      cwd.string(),
      {"MKLDNN_JIT_DUMP", "ONEDNN_JIT_DUMP", "DNNL_JIT_DUMP", "ONEDNN_JIT_PROFILE", "DNNL_JIT_PROFILE",
       "ONEDNN_JITDUMPDIR", "DNNL_JITDUMPDIR"},
      {{"HOME", home.string()}, {"TMPDIR", tmp.string()}, {"TENSORFLOW_USE_CUSTOM_CONTRACTION_KERNEL", "true"}}};
  for (const std::string& assignment : assignments) {
    const std::size_t equals = assignment.find('=');
    run.set.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
  }
  const velunor::platform::ProgramResult result = velunor::platform::RunProgram(run);
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<std::string> files;
  Collect(cwd, "", &files);
  Collect(home, "HOME/", &files);
  Collect(tmp, "TMPDIR/", &files);
  // The GEMM library's perf map goes to /tmp whatever TMPDIR says (on Linux; elsewhere
  // it never exists).
  const std::string perfMap = "/tmp/perf-" + std::to_string(result.processId) + ".map";
  std::error_code absent;
  if (fs::remove(perfMap, absent)) files.push_back(perfMap);
  return files;
}

TEST(GemmJitDump, OnlyTheValueOneIsHonoured) {
  EXPECT_TRUE(xla::GemmJitDumpRequested("1"));
  EXPECT_FALSE(xla::GemmJitDumpRequested(nullptr));
  EXPECT_FALSE(xla::GemmJitDumpRequested("0"));
  EXPECT_FALSE(xla::GemmJitDumpRequested("true"));
  EXPECT_FALSE(xla::GemmJitDumpRequested("11"));
}

TEST(GemmJitDump, OneWritesEveryGeneratedKernelToTheCurrentDirectoryAndNothingElse) {
  const std::vector<std::string> names = FilesWrittenWith({"MKLDNN_JIT_DUMP=1"});
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    EXPECT_EQ(name.rfind("dnnl_dump_cpu_", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".bin") << name;
  }
}

TEST(GemmJitDump, NothingIsWrittenOtherwise) {
  const std::vector<std::vector<std::string>> environments = {
      {},
      {"MKLDNN_JIT_DUMP=0"},
      // The GEMM library's own variables are overridden: its dump, its perf map
      // (profile flag 2) and its jitdump files (flag 4, with 2 in 6).
      {"ONEDNN_JIT_DUMP=1", "DNNL_JIT_DUMP=1"},
      {"ONEDNN_JIT_PROFILE=2"},
      {"ONEDNN_JIT_PROFILE=6"},
      {"DNNL_JIT_PROFILE=2"},
      {"DNNL_JIT_PROFILE=6"},
      {"MKLDNN_JIT_DUMP=0", "ONEDNN_JIT_PROFILE=6", "DNNL_JIT_PROFILE=6"},
  };
  for (const std::vector<std::string>& environment : environments) {
    std::string described;
    for (const std::string& assignment : environment) described += assignment + " ";
    EXPECT_EQ(FilesWrittenWith(environment), std::vector<std::string>()) << described;
  }
}

}  // namespace
