// Time spent inside runtime_matmul and runtime_conv2d, per calling thread. The
// benchmark binary is linked with the two routines wrapped (bench/CMakeLists.txt),
// so every call a network makes passes through a timer here first; the library
// itself is unchanged. A network run calls the routines on its own thread, so the
// difference of this thread's total across a run is the run's time in the routines.
#pragma once

namespace velunor::bench {

// Seconds that the calling thread has spent inside the two routines so far.
double RoutineSecondsOnThisThread();

// Calls of the two routines that the calling thread has made so far.
long RoutineCallsOnThisThread();

}  // namespace velunor::bench
