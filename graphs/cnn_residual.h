// The residual blocks of the convolutional networks, the steps that go beyond one
// convolution or one pass: staged block inputs (the residual chain evaluated again)
// and the inverse deviations of both block normalisations, copied where the network
// stores them and computed where it keeps variance vectors.
#pragma once

#include "graphs/cnn_residual_chain.h"
#include "graphs/cnn_run.h"

namespace velunor::cnn {

// The chain that evaluates x[links, stream].
StreamChain ResidualChain(const CnnRun& run, int stream, int links);
// The edge-bias factor 3.0 of the chain's three-term sums, in all four lanes.
__m128 ThreeSplat(const CnnRun& run);

// Writes x[block - 1, stream] where the block's first convolution reads it.
void StageBlockInput(const CnnRun& run, int block, int stream);

enum class BlockNormalisation { kFirst, kResidual };
// Puts the inverse deviation of one block normalisation of (block, stream) into its
// place in the scratch plan.
void PutInverseDeviation(const CnnRun& run, BlockNormalisation which, int block, int stream);

// Position of source stream j in stream g's summation order.
int SourcePosition(int g, int j);

}  // namespace velunor::cnn
