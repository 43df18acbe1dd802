/*
 * Draws run identifiers from one atomic counter; relaxed order suffices because only uniqueness
 * matters.
 */
#include "xla/executable_run_options.h"

#include <atomic>

namespace xla {

namespace {
std::atomic<std::int64_t> next_run_id{0};
}

RunId::RunId() : value_(next_run_id.fetch_add(1, std::memory_order_relaxed)) {}

}  // namespace xla
