// MKLDNN_JIT_DUMP decides alone whether the GEMM library writes its generated
// kernels to files: each case runs one product in a child process of this binary,
// in an empty directory of its own, and counts what appears there.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "xla/gemm_jit_dump.h"

namespace {

std::string ThisExecutable() {
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

// The files that one product writes with the given environment assignments.
std::vector<std::string> FilesWrittenWith(const std::string& environment) {
  char pattern[] = "/tmp/velunor_jit_dump_XXXXXX";
  const char* directory = mkdtemp(pattern);
  if (directory == nullptr) return {"<no directory>"};
  const std::string command =
      "cd " + std::string(directory) +
      " && env -u MKLDNN_JIT_DUMP -u ONEDNN_JIT_DUMP -u DNNL_JIT_DUMP "
      "TENSORFLOW_USE_CUSTOM_CONTRACTION_KERNEL=true " +
      environment + " '" + ThisExecutable() +
      "' --gtest_filter=Threads/RuntimeMatmul.DenseLayerNeedsNoTranspose/0 >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  std::vector<std::string> names = FilesIn(directory);
  for (const std::string& name : names) unlink((std::string(directory) + "/" + name).c_str());
  rmdir(directory);
  return names;
}

TEST(GemmJitDump, OnlyTheValueOneIsHonoured) {
  EXPECT_TRUE(xla::GemmJitDumpRequested("1"));
  EXPECT_FALSE(xla::GemmJitDumpRequested(nullptr));
  EXPECT_FALSE(xla::GemmJitDumpRequested("0"));
  EXPECT_FALSE(xla::GemmJitDumpRequested("true"));
  EXPECT_FALSE(xla::GemmJitDumpRequested("11"));
}

TEST(GemmJitDump, OneWritesEveryGeneratedKernelToTheCurrentDirectory) {
  const std::vector<std::string> names = FilesWrittenWith("MKLDNN_JIT_DUMP=1");
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    EXPECT_EQ(name.rfind("dnnl_dump_cpu_", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".bin") << name;
  }
}

TEST(GemmJitDump, NothingIsWrittenOtherwise) {
  EXPECT_TRUE(FilesWrittenWith("").empty());
  EXPECT_TRUE(FilesWrittenWith("MKLDNN_JIT_DUMP=0").empty());
  // The GEMM library's own variables are overridden.
  EXPECT_TRUE(FilesWrittenWith("ONEDNN_JIT_DUMP=1 DNNL_JIT_DUMP=1").empty());
}

}  // namespace
