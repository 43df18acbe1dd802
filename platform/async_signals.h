// Keeping the host's asynchronous signals (SIGINT, SIGUSR1, timers, ...) off code that
// must not be interrupted: the GEMM library's generated kernels run for a while with
// the stack pointer inside heap memory, where the kernel would write a signal frame.
// Synchronous signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT) are never
// blocked: they report a fault of the interrupted code itself. A system without
// POSIX signals has nothing to block.
#pragma once

namespace velunor::platform {

// Blocks every asynchronous signal on the calling thread for the object's lifetime;
// the thread's previous mask (the host's) comes back when it is destroyed. A thread
// created meanwhile starts with the blocked mask and keeps it for its whole life.
class AsyncSignalsBlocked {
 public:
  AsyncSignalsBlocked();
  ~AsyncSignalsBlocked();
  AsyncSignalsBlocked(const AsyncSignalsBlocked&) = delete;
  AsyncSignalsBlocked& operator=(const AsyncSignalsBlocked&) = delete;

 private:
  // The saved mask, in the system's own form (a sigset_t on POSIX systems).
  alignas(8) unsigned char saved_[128];
};

}  // namespace velunor::platform
