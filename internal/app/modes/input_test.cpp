#include <string>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"

namespace mivo::modes {
namespace {

TEST(CopiesBeforeOtherStepsTest, IsFalseOnlyForACopyAfterAnotherStep) {
  using S = std::vector<std::string>;
  EXPECT_TRUE(CopiesBeforeOtherSteps(S{}, false));
  EXPECT_TRUE(CopiesBeforeOtherSteps(S{"action left_click"}, false));
  EXPECT_TRUE(CopiesBeforeOtherSteps(S{"action copy_text", "action left_click"}, false));
  EXPECT_FALSE(CopiesBeforeOtherSteps(S{"action left_click", "action  copy_text"}, false));
  EXPECT_TRUE(CopiesBeforeOtherSteps(S{"action left_click", "action session_action"}, false));
  EXPECT_FALSE(CopiesBeforeOtherSteps(S{"action left_click", "action session_action"}, true));
  EXPECT_TRUE(CopiesBeforeOtherSteps(S{"action left_click", "action copy_text --x"}, false));
}

}  // namespace
}  // namespace mivo::modes
