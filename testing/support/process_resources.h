// What the calling process holds besides its threads: open descriptors, resident
// memory and memory mappings.
#pragma once

#include "platform/process_resources.h"

namespace velunor::testing {

using platform::IsMapped;
using platform::MappingCount;
using platform::OpenDescriptorCount;
using platform::ResidentBytes;

}  // namespace velunor::testing
