// The residual blocks of the convolutional networks, the steps that go beyond one
// convolution or one pass: the block inputs and the inverse deviations of both block
// normalisations, copied where the network stores them and computed where it keeps
// variance vectors.
//
// Block outputs are stored, not evaluated again from the whole chain: x[k,g] for
// k >= 1 is written over the first mixing output of block k into stream g, which
// nothing reads after x[k,g] has been formed and whose slot stays reserved until the
// stream concatenation. Each later block output is then one link from the stored one
// before it, with exactly the bits the whole chain would give.
#pragma once

#include "graphs/cnn_residual_chain.h"
#include "graphs/cnn_run.h"

namespace velunor::cnn {

// The chain that evaluates x[to, stream] from x[from, stream] (from x[0, stream],
// the stream input, for from 0; from the stored block output otherwise).
StreamChain ResidualChain(const CnnRun& run, int stream, int from, int to);

// Where x[block, stream] is stored, block >= 1.
float* StoredBlockOutput(const CnnRun& run, int block, int stream);
// What the first convolution of (block, stream) reads: x[block - 1, stream].
float* BlockInput(const CnnRun& run, int block, int stream);
// The edge-bias factor 3.0 of the chain's three-term sums, in all four lanes.
__m128 ThreeSplat(const CnnRun& run);

// Writes x[block - 1, stream] where the block's first convolution reads it
// (BlockInput).
void StageBlockInput(const CnnRun& run, int block, int stream);

enum class BlockNormalisation { kFirst, kResidual };
// Puts the inverse deviation of one block normalisation of (block, stream) into its
// place in the scratch plan.
void PutInverseDeviation(const CnnRun& run, BlockNormalisation which, int block, int stream);

// Position of source stream j in stream g's summation order.
int SourcePosition(int g, int j);

}  // namespace velunor::cnn
