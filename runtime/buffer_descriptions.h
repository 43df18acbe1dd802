// The buffer-description tables of the four networks: one entry per buffer, in
// buffer-table order, each the buffer's kind and size in bytes.
#pragma once

#include <cstddef>

#include "graphs/network_list.h"
#include "xla/cpu_function_runtime.h"

namespace velunor {

struct BufferDescriptionTable {
  const xla::cpu_function_runtime::BufferDescription* entries;
  std::size_t count;
};

// Constant tables in read-only data: nothing is built at run time. One function per
// network: FfnnBufferDescriptions, Cnn1BufferDescriptions, ...
#define VELUNOR_DECLARE_BUFFER_DESCRIPTIONS(UPPER, lower, Camel) BufferDescriptionTable Camel##BufferDescriptions();
VELUNOR_FOR_EACH_NETWORK(VELUNOR_DECLARE_BUFFER_DESCRIPTIONS)
#undef VELUNOR_DECLARE_BUFFER_DESCRIPTIONS

}  // namespace velunor
