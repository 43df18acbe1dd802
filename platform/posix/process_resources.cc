// Resources of the process from /proc/self; glibc's malloc_trim returns the heap's free pages.
#include "platform/process_resources.h"

#include <dirent.h>
#include <limits.h>
#include <malloc.h>
#include <stdlib.h>

#include <fstream>
#include <memory>

namespace velunor::platform {

int OpenDescriptorCount() {
  DIR* descriptors = opendir("/proc/self/fd");
  if (descriptors == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(descriptors)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(descriptors);
  // The loop also counted the descriptor that opendir holds: with 0, 1 and 2 open it reaches 4,
  // and the result is 3.
  return count - 1;
}

std::size_t ResidentBytes() {
  malloc_trim(0);
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line gives kilobytes: stoull skips the blanks after the colon and stops before the unit,
    // so "VmRSS: 1234 kB" gives 1263616.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

int MappingCount() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int count = 0;
  while (std::getline(maps, line)) ++count;
  return count;
}

bool IsMapped(const std::string& path) {
  // The maps name the file by its resolved path.
  const std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  // realpath fails when the file does not exist; the path is then compared as given.
  const std::string name = resolved != nullptr ? resolved.get() : path;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // A mapping's path is the last field of its line, so only the tail is compared.
    if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace velunor::platform
