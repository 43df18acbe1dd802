// A plain host of the voice library: loads it by path, creates one voice, runs each
// network once on deterministic input and prints, per network, the number of output
// floats, a checksum and the time of the run.
//
//   velunor_host LIBRARY [THREADS]     (THREADS defaults to the number of cores)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/loadable_library.h"
#include "platform/processor_count.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace {

// Entry points looked up by name in the loaded library. main starts with all of them null and
// hands the struct to RunVoice only once every lookup has succeeded, so RunVoice calls through
// them without testing.
struct Library {
  VxInitializeFunction initialize;
  VxRunFunction runFfnn, runCnn1, runCnn2, runDurnn;
  VxFinalizeFunction finalize;
};

// One row of RunVoice's table. The sizes count floats, not bytes, and set the lengths of the
// buffers passed to run, which receives only the pointers.
struct Network {
  const char* name;
  VxRunFunction run;
  std::size_t inputSize, outputSize;
};

// Function is deduced from the member whose address is passed, so the cast takes the type declared
// in Library. Nothing compares that type with the symbol itself. On failure *function is left
// untouched.
template <class Function>
bool Resolve(void* library, const char* name, Function* function) {
  void* symbol = PlatformFindFunction(library, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "host: %s not found in the library\n", name);
    return false;
  }
  *function = reinterpret_cast<Function>(symbol);
  return true;
}

bool ParseThreadCount(const char* text, int* threads) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // An empty text leaves end at its start, and "4x" leaves it at the x, so both are refused. A
  // number too large for long comes back clamped to the limits of long and is left to the range
  // test. *threads keeps its default on refusal.
  if (end == text || *end != '\0' || value < 1 || value > VX_MAX_THREAD_COUNT) return false;
  *threads = static_cast<int>(value);
  return true;
}

// The same input on every machine: a linear congruential sequence mapped to [-1, 1).
void FillInput(std::vector<float>& input, std::uint32_t seed) {
  std::uint32_t state = seed;
  for (float& value : input) {
    state = state * 1664525u + 1013904223u;
    // The shift keeps the upper 24 bits, which a float holds exactly. Dividing by 2^23 gives [0,
    // 2): 0 maps to -1 and 16777215 to just under 1.
    value = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
  }
}

// FNV-1a over the output's bytes, and the plain sum of its values.
std::uint64_t Fnv1a(const std::vector<float>& values) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
  for (std::size_t i = 0; i < values.size() * sizeof(float); ++i) {
    // Hashing the bytes makes a change in the last bit of one float visible, and tells 0.0 from
    // -0.0. An empty vector returns the starting value.
    hash = (hash ^ bytes[i]) * 1099511628211ull;
  }
  return hash;
}

// Accumulates in double, so that adding many floats loses less than a float total would.
double Sum(const std::vector<float>& values) {
  double sum = 0.0;
  for (float value : values) sum += value;
  return sum;
}

int RunVoice(const Library& library, int threads) {
  unsigned char record[VX_HANDLE_RECORD_SIZE];
  if (library.initialize(threads, record) != 1) {
    std::fprintf(stderr, "host: Initialize(%d) failed\n", threads);
    return 1;
  }
  void* voice = nullptr;
  if (ReadHandleRecord(record, &voice) != 1) {
    std::fprintf(stderr, "host: the handle record is malformed\n");
    return 1;
  }
  std::printf("voice with %d worker threads\n", threads);

  const Network networks[] = {
      {"FFNN", library.runFfnn, VX_FFNN_INPUT_SIZE, VX_FFNN_OUTPUT_SIZE},
      {"CNN1", library.runCnn1, VX_CNN1_INPUT_SIZE, VX_CNN1_OUTPUT_SIZE},
      {"CNN2", library.runCnn2, VX_CNN2_INPUT_SIZE, VX_CNN2_OUTPUT_SIZE},
      {"DURNN", library.runDurnn, VX_DURNN_INPUT_SIZE, VX_DURNN_OUTPUT_SIZE},
  };
  int status = 0;
  std::uint32_t seed = 1;
  for (const Network& network : networks) {
    std::vector<float> input(network.inputSize), output(network.outputSize);
    // The seed advances before the run, so a failed network does not change the input of those
    // after it. Reordering the table does change the inputs, and with them the checksums.
    FillInput(input, seed++);
    // Only the call itself is timed; allocating, filling and hashing the buffers stay outside.
    const auto start = std::chrono::steady_clock::now();
    const int result = network.run(voice, input.data(), output.data());
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    if (result != 1) {
      std::fprintf(stderr, "host: Run%s failed\n", network.name);
      // One failure makes the exit status 1, but the remaining networks still run and the voice is
      // still finalised.
      status = 1;
      continue;
    }
    std::printf("%-5s  %7zu floats  sum %+.9e  fnv1a %016llx  %10.3f ms\n", network.name,
                output.size(), Sum(output), static_cast<unsigned long long>(Fnv1a(output)),
                elapsed.count());
  }
  // Must come before main unloads the library, because the function called here lives in it.
  library.finalize(voice);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s LIBRARY [THREADS]\n", argv[0]);
    return 2;
  }
  int threads = PlatformProcessorCount();
  if (argc == 3 && !ParseThreadCount(argv[2], &threads)) {
    std::fprintf(stderr, "host: the thread count must be a number from 1 to %d\n", VX_MAX_THREAD_COUNT);
    return 2;
  }

  void* handle = PlatformLoadLibrary(argv[1]);
  if (handle == nullptr) {
    std::fprintf(stderr, "host: %s\n", PlatformLoadError());
    return 1;
  }
  Library library{};
  // The chain stops at the first missing name, so only that one is reported.
  const bool resolved = Resolve(handle, "Initialize", &library.initialize) &&
                        Resolve(handle, "RunFFNN", &library.runFfnn) &&
                        Resolve(handle, "RunCNN1", &library.runCnn1) &&
                        Resolve(handle, "RunCNN2", &library.runCnn2) &&
                        Resolve(handle, "RunDURNN", &library.runDurnn) &&
                        Resolve(handle, "Finalize", &library.finalize);
  const int status = resolved ? RunVoice(library, threads) : 1;
  PlatformFreeLibrary(handle);
  return status;
}
