// A voice: its thread pool and its network set. Its address is the handle that the
// host passes to the run exports and to Finalize.
#pragma once

#include "graphs/network_list.h"
#include "runtime/neural_network.h"
#include "runtime/thread_pool_for_neural_voice.h"

namespace velunor {

class NeuralVoice {
 public:
  // Builds the thread pool, then the network set, and hands the pool's device to the
  // four compiled networks. Lets no standard exception escape: on one, whatever was
  // built is released and the voice is left without parts (both fields null).
  explicit NeuralVoice(int threadCount);
  // Destroys the network set, then the thread pool (joining its workers).
  virtual ~NeuralVoice();
  NeuralVoice(const NeuralVoice&) = delete;
  NeuralVoice& operator=(const NeuralVoice&) = delete;

  bool HasParts() const { return threadPool != nullptr && network != nullptr; }

  // Copy the network's whole input into its staging input, run the network and copy
  // its whole output out. False, touching neither buffer, for a voice without parts.
  // RunFFNN, RunCNN1, RunCNN2, RunDURNN.
#define VELUNOR_DECLARE_RUN(UPPER, lower, Camel) bool Run##UPPER(const float* input, float* output);
  VELUNOR_FOR_EACH_NETWORK(VELUNOR_DECLARE_RUN)
#undef VELUNOR_DECLARE_RUN

  ThreadPoolForNeuralVoice* threadPool;
  NeuralNetwork* network;

 private:
  void ReleaseParts() noexcept;
};

}  // namespace velunor
