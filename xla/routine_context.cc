/*
 * Keeps one aligned block of working memory that only grows, replaced whole when a larger size is
 * reserved.
 */
#include "xla/routine_context.h"

#include "platform/aligned_allocation.h"

namespace xla {
namespace {

constexpr std::size_t kWorkspaceAlignment = 64;

}  // namespace

RoutineContext::~RoutineContext() {
  if (memory_ != nullptr) velunor::AlignedFree(memory_, kWorkspaceAlignment);
}

void RoutineContext::Reserve(std::size_t floats) {
  if (floats <= floats_) return;
  float* memory = static_cast<float*>(velunor::AlignedAllocate(sizeof(float) * floats, kWorkspaceAlignment));
  // Old contents are not copied, and pointers Workspace gave out earlier dangle from here.
  if (memory_ != nullptr) velunor::AlignedFree(memory_, kWorkspaceAlignment);
  memory_ = memory;
  floats_ = floats;
}

}  // namespace xla
