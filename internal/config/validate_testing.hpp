// Table-driven helpers for the validation tests: each case changes the
// default configuration and names the message it expects ("" for none).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/config/validate.hpp"

namespace mivo::config::testing {

struct Case {
  std::string name;
  std::function<void(Config&)> mutate;
  std::string want;  // the message without its code; "" when accepted
};

// The full text of an INVALID_CONFIG error with this message.
inline std::string Coded(const std::string& message) { return "[INVALID_CONFIG] " + message; }

inline std::string TextOf(const derrors::MaybeError& err) {
  return err ? err->Text() : std::string();
}

// Runs each case's mutation on DefaultConfig() and checks the validator.
inline void RunCases(const std::function<derrors::MaybeError(const Config&)>& validate,
                     const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Config cfg = DefaultConfig();
    c.mutate(cfg);
    EXPECT_EQ(TextOf(validate(cfg)), c.want.empty() ? "" : Coded(c.want)) << c.name;
  }
}

}  // namespace mivo::config::testing
