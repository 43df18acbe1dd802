#include "testing/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velunor::testing {

ChildOutcome RunInChild(const std::function<int()>& body, unsigned seconds) {
  // A child that is not run here (the Windows re-run of the test on its way to a later
  // child) leaves the status as a clean exit.
  int status = 0;
  EXPECT_EXIT(
      {
        platform::LimitRunTime(seconds);
        std::_Exit(body());
      },
      [&status](int childStatus) {
        status = childStatus;
        return true;
      },
      "");
  return platform::ChildOutcomeOf(status);
}

}  // namespace velunor::testing
