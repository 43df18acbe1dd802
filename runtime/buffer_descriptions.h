// The buffer-description tables of the four networks: one entry per buffer, in
// buffer-table order, each the buffer's kind and size in bytes.
#pragma once

#include <cstddef>

#include "xla/cpu_function_runtime.h"

namespace velunor {

struct BufferDescriptionTable {
  const xla::cpu_function_runtime::BufferDescription* entries;
  std::size_t count;
};

// Constant tables in read-only data: nothing is built at run time.
BufferDescriptionTable FfnnBufferDescriptions();
BufferDescriptionTable Cnn1BufferDescriptions();
BufferDescriptionTable Cnn2BufferDescriptions();
BufferDescriptionTable DurnnBufferDescriptions();

}  // namespace velunor
