// An independent evaluation of DURNN for the tests: its own tensors, the dense
// products a parameter (see dense_product.h), and scalar fast tanh and fast exp of
// its own, written out from their definitions with the literal values of the
// definitions (not read from the image). The dot products of heads C and D go with
// the products: in double precision, or in the library's lane order when the
// products are the library's, so that the reference then matches to the bit.
#pragma once

#include <cstdint>
#include <vector>

#include "testing/reference/dense_product.h"

namespace velunor::reference {

struct DurnnWeights {
  const float* hiddenMatrix;  // WH [786][256]
  const float* headBMatrix;   // WB [256][5]
  const float* headAMatrix;   // WA [256][5]
  const float* hiddenBias;    // bH [256]
  const float* headCVector;   // wC [256]
  const float* headDVector;   // wD [256]
  const float* headBBias;     // bB [5]
};

// The tensors and vectors of DURNN's region in the image at imageBase.
DurnnWeights DurnnWeightsIn(const unsigned char* imageBase);

enum class ExpOrder { kSubtractive, kAccumulated };

// Which fast exp each head uses; the defaults are the network's.
struct HeadExpOrders {
  ExpOrder headA = ExpOrder::kSubtractive;
  ExpOrder headB = ExpOrder::kAccumulated;
  ExpOrder headC = ExpOrder::kSubtractive;
  ExpOrder headD = ExpOrder::kSubtractive;
};

enum class DotProduct { kDoublePrecision, kEightLanes };

struct DurnnProducts {
  DenseProduct dense;
  DotProduct dot;
};

// What the network computes on the way to its output.
struct DurnnIntermediates {
  std::vector<float> hidden;        // H [50][256]
  std::vector<float> headAProduct;  // TA [50][5], before the biases
  std::vector<float> headBProduct;  // TB [50][5], before the biases
  std::vector<float> headCExp;      // EC [50]
  std::vector<float> headDExp;      // ED [50]
};

// [50][12] from an input of [50][786]; fills intermediates when given.
std::vector<float> DurnnReference(const DurnnWeights& weights, const float* input,
                                  const DurnnProducts& products, HeadExpOrders orders = {},
                                  DurnnIntermediates* intermediates = nullptr);

// The definitions of fast tanh (estimated division) and fast exp, one value at a time.
float ReferenceFastTanh(float x);
float ReferenceFastExp(float x, ExpOrder order);

}  // namespace velunor::reference
