#pragma once
// A test that cannot run here for want of a locale, a terminfo entry or a permission
// is skipped, never passed. In CI (CI=true) everything a test needs is installed
// (.ci/run sees to it), so there the same test fails instead of hiding the gap:
//
//   if (!found) SKIP_UNLESS_CI() << "no EUC-JP locale is installed";
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace velomar::testing {

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace velomar::testing

// GTEST_SKIP() with the result chosen at run time.
#define SKIP_UNLESS_CI()                                                                   \
  return GTEST_MESSAGE_(::velomar::testing::InCi() ? "in CI, where it must be installed: " \
                                                   : "",                                   \
                        ::velomar::testing::InCi() ? ::testing::TestPartResult::kFatalFailure \
                                                   : ::testing::TestPartResult::kSkip)
