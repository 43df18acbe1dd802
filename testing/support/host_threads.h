// Several host threads that call into the library at the same moment.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velunor::testing {

// Starts `count` threads, holds each at a gate until all of them exist, then lets
// them run body(index) together, and joins them all.
template <typename Body>
void RunOnHostThreadsAtOnce(int count, Body body) {
  std::mutex mutex;
  std::condition_variable opened;
  int waiting = 0;
  bool open = false;
  std::vector<std::thread> hosts;
  hosts.reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) {
    hosts.emplace_back([&, index] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (++waiting == count) {
          open = true;
          opened.notify_all();
        }
        opened.wait(lock, [&] { return open; });
      }
      body(index);
    });
  }
  for (std::thread& host : hosts) host.join();
}

}  // namespace velunor::testing
