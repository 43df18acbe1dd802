/*
 * Keeps asynchronous signals off the calling thread from an object's construction to its
 * destruction, which puts back the mask that the constructor saved inside the object.
 */
#include "platform/async_signals.h"

#include <pthread.h>
#include <signal.h>

#include <new>

namespace velunor::platform {
namespace {

// These stay deliverable: a fault raised while its signal is blocked would end the process without
// running the handler.
constexpr int kSynchronousSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};

sigset_t AsynchronousSignals() {
  sigset_t set;
  sigfillset(&set);
  for (int signal : kSynchronousSignals) sigdelset(&set, signal);
  return set;
}

sigset_t& Saved(unsigned char* storage) { return *reinterpret_cast<sigset_t*>(storage); }

}  // namespace

AsyncSignalsBlocked::AsyncSignalsBlocked() {
  static_assert(sizeof saved_ >= sizeof(sigset_t) && alignof(sigset_t) <= 8);
  static const sigset_t asynchronous = AsynchronousSignals();
  pthread_sigmask(SIG_BLOCK, &asynchronous, new (saved_) sigset_t);
}

AsyncSignalsBlocked::~AsyncSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &Saved(saved_), nullptr); }

}  // namespace velunor::platform
