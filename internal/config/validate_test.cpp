#include "internal/config/validate.hpp"

#include <gtest/gtest.h>

namespace mivo::config {
namespace {

TEST(ValidateDriverTest, DefaultsValidateWithoutWarnings) {
  const Config cfg = DefaultConfig();
  Warnings warnings;
  const WrittenConfig written{std::make_shared<Config>(DefaultConfigForDecoding())};
  const derrors::MaybeError err = ValidateWithWarnings(&cfg, &warnings, written);
  EXPECT_FALSE(err) << err->Text();
  EXPECT_EQ(warnings.Messages(), std::vector<std::string>{});
  EXPECT_FALSE(Validate(cfg));
}

}  // namespace
}  // namespace mivo::config
