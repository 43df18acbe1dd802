// Signals that a host handles, arriving while the voice runs: a host with SIGUSR1
// and SIGINT handlers installed without SA_RESTART, and a thread of its own sending
// them every ~200 us to every thread of the process (the voice's workers included),
// gets from every network the outputs of a quiet run, and nothing aborts. The GEMM
// library's generated code runs for a while with the stack pointer in the heap: a
// signal frame written there corrupts the heap within a few seconds of such a storm.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "testing/support/child_process.h"
#include "testing/support/exported_networks.h"
#include "testing/support/process_threads.h"
#include "testing/support/test_inputs.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor {
namespace {

using testing::ExportedNetwork;
using testing::kExportedNetworks;

constexpr int kWorkers = 4;
constexpr auto kStormInterval = std::chrono::microseconds(200);
constexpr auto kStormLength = std::chrono::seconds(3);
constexpr int kStormSignals[] = {SIGUSR1, SIGINT};

std::atomic<long> handled{0};

void CountSignal(int) { handled.fetch_add(1, std::memory_order_relaxed); }

bool InstallHandlers() {
  for (int signal : kStormSignals) {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: interrupted waits return early
    if (sigaction(signal, &action, nullptr) != 0) return false;
  }
  return true;
}

// Sends the storm's signals in turn to every thread of the process but its own, until
// told to stop; returns how many it sent.
long Storm(const std::atomic<bool>& stop) {
  const pid_t process = getpid();
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  long sent = 0;
  while (!stop.load()) {
    if (DIR* tasks = opendir("/proc/self/task")) {
      while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const pid_t thread = static_cast<pid_t>(std::atol(entry->d_name));
        if (thread == self) continue;
        const int signal = kStormSignals[sent % 2];
        if (syscall(SYS_tgkill, process, thread, signal) == 0) ++sent;
      }
      closedir(tasks);
    }
    std::this_thread::sleep_for(kStormInterval);
  }
  return sent;
}

struct NetworkRun {
  const ExportedNetwork* network;
  std::vector<float> input, quiet, output;
};

// The child's checks; 0 when every run of the storm gave the quiet run's bits.
int RunThroughStorm() {
  if (!InstallHandlers()) return 10;
  unsigned char record[VX_HANDLE_RECORD_SIZE];
  void* voice = nullptr;
  if (Initialize(kWorkers, record) != 1 || ReadHandleRecord(record, &voice) != 1) return 11;
  std::vector<NetworkRun> runs;
  for (const ExportedNetwork* network : kExportedNetworks) {
    NetworkRun run{network, testing::PseudoRandomInput(network->inputFloats, 5),
                   std::vector<float>(network->outputFloats), std::vector<float>(network->outputFloats)};
    if (network->run(voice, run.input.data(), run.quiet.data()) != 1) return 12;
    runs.push_back(std::move(run));
  }

  std::atomic<bool> stop{false};
  long sent = 0;
  std::thread storm([&] { sent = Storm(stop); });
  int code = 0;
  long made = 0;
  const auto end = std::chrono::steady_clock::now() + kStormLength;
  while (code == 0 && std::chrono::steady_clock::now() < end) {
    for (NetworkRun& run : runs) {
      std::fill(run.output.begin(), run.output.end(), -1.0f);
      if (run.network->run(voice, run.input.data(), run.output.data()) != 1) {
        code = 20;
      } else if (std::memcmp(run.output.data(), run.quiet.data(), sizeof(float) * run.output.size()) != 0) {
        code = 21;
      }
      ++made;
    }
  }
  stop.store(true);
  storm.join();
  Finalize(voice);
  std::fprintf(stderr, "%ld signals sent, %ld handled, %ld runs\n", sent, handled.load(), made);
  if (code == 0 && handled.load() == 0) return 22;  // the storm never reached the calling thread
  return code;
}

TEST(HostSignals, StormOverAllFourNetworksGivesTheQuietRunsOutputs) {
  const auto outcome = testing::RunInChild(RunThroughStorm, 120);
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
  EXPECT_EQ(outcome.code, 0) << "failed check " << outcome.code;
}

}  // namespace
}  // namespace velunor
