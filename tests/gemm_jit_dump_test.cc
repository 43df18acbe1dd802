// MKLDNN_JIT_DUMP decides alone whether the GEMM library writes files about its
// generated kernels: each case runs one product in a child process of this binary,
// with an empty current directory, HOME and TMPDIR of its own, and counts what
// appears there and as the child's perf map in /tmp.
#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

std::string TemporaryDirectory() {
  char pattern[] = "/tmp/velunor_jit_files_XXXXXX";
  const char* directory = mkdtemp(pattern);
  return directory != nullptr ? directory : "";
}

// Every file below directory, as paths relative to it; removes them and the directory.
void Collect(const std::string& directory, const std::string& prefix, std::vector<std::string>* found) {
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = directory + "/" + name;
      struct stat info;
      if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        Collect(path, prefix + name + "/", found);
      } else {
        found->push_back(prefix + name);
        unlink(path.c_str());
      }
    }
    closedir(dir);
  }
  rmdir(directory.c_str());
}

// The files that one product writes with the given variables set on top of this
// process's environment (the GEMM library's own dump and profiling variables removed).
std::vector<std::string> FilesWrittenWith(const std::vector<std::string>& assignments) {
  const std::string cwd = TemporaryDirectory(), home = TemporaryDirectory(), tmp = TemporaryDirectory();
  if (cwd.empty() || home.empty() || tmp.empty()) return {"<no directory>"};
  const std::string executable = ThisExecutable();
  const pid_t child = fork();
  if (child == 0) {
    for (const char* name : {"MKLDNN_JIT_DUMP", "ONEDNN_JIT_DUMP", "DNNL_JIT_DUMP", "ONEDNN_JIT_PROFILE",
                             "DNNL_JIT_PROFILE", "ONEDNN_JITDUMPDIR", "DNNL_JITDUMPDIR"})
      unsetenv(name);
    setenv("HOME", home.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("TENSORFLOW_USE_CUSTOM_CONTRACTION_KERNEL", "true", 1);
    for (const std::string& assignment : assignments) putenv(const_cast<char*>(assignment.c_str()));
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(executable.c_str(), executable.c_str(),
          "--gtest_filter=Threads/RuntimeMatmul.DenseLayerNeedsNoTranspose/0", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  std::vector<std::string> files;
  Collect(cwd, "", &files);
  Collect(home, "HOME/", &files);
  Collect(tmp, "TMPDIR/", &files);
  const std::string perfMap = "/tmp/perf-" + std::to_string(child) + ".map";
  if (unlink(perfMap.c_str()) == 0) files.push_back(perfMap);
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
