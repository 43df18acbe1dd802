// Which buffer-table entry plays which role in each network: the indices that the
// entry functions take their buffers by.
#pragma once

namespace velunor {

struct BufferRoles {
  int parameter;
  int output;
  int resultTuple;
  int scratch;
};

constexpr BufferRoles kFfnnBuffers{5, 4, 6, 7};
constexpr BufferRoles kCnn1Buffers{1, 132, 134, 135};
constexpr BufferRoles kCnn2Buffers{4, 133, 134, 135};
constexpr BufferRoles kDurnnBuffers{1, 4, 5, 6};

}  // namespace velunor
