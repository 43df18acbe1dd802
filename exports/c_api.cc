// The library's six exported functions.
#include "exports/export_boundary.h"
#include "exports/export_macro.h"
#include "graphs/network_list.h"
#include "runtime/handle_record.h"
#include "runtime/neural_voice.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace {

using velunor::NeuralVoice;

int RunNetwork(void* voice, bool (NeuralVoice::*run)(const float*, float*), const float* input,
               float* output) {
  if (voice == nullptr) return 0;
  return velunor::ZeroOnException(
      [&] { return (static_cast<NeuralVoice*>(voice)->*run)(input, output) ? 1 : 0; });
}

}  // namespace

VELUNOR_EXPORT int Initialize(int threadCount, unsigned char* recordBuffer) {
  // Below one worker the pool would have no queue to place work on.
  if (!velunor::IsWorkerThreadCount(threadCount)) return 0;
  NeuralVoice* voice = nullptr;
  const int result = velunor::ZeroOnException([&] {
    voice = new NeuralVoice(threadCount);
    // A voice whose record is not handed out would live on with its workers spinning.
    return voice->HasParts() && velunor::WriteHandleRecord(voice, recordBuffer) ? 1 : 0;
  });
  if (result == 0) delete voice;
  return result;
}

// RunFFNN, RunCNN1, RunCNN2, RunDURNN.
#define VELUNOR_EXPORT_RUN(UPPER, lower, Camel)                                  \
  VELUNOR_EXPORT int Run##UPPER(void* voice, const float* input, float* output) { \
    return RunNetwork(voice, &NeuralVoice::Run##UPPER, input, output);          \
  }
VELUNOR_FOR_EACH_NETWORK(VELUNOR_EXPORT_RUN)
#undef VELUNOR_EXPORT_RUN

VELUNOR_EXPORT void Finalize(void* voice) { delete static_cast<NeuralVoice*>(voice); }
