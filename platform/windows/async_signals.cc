// Windows delivers no asynchronous signals onto a running thread's stack: a console
// control event runs its handler on a thread of its own. Nothing to block.
#include "platform/async_signals.h"

namespace velunor::platform {

AsyncSignalsBlocked::AsyncSignalsBlocked() : saved_{} {}

AsyncSignalsBlocked::~AsyncSignalsBlocked() = default;

}  // namespace velunor::platform
