#include "internal/config/shell.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace mivo::config {
namespace {

using Words = std::vector<std::string>;

TEST(ShellCommandTest, Table) {
  struct Case {
    std::string_view name;
    std::optional<Words> darwin;
    std::optional<std::string> exec_shell;
    std::optional<Words> exec_shell_args;
    Words want;
  } cases[] = {
      {"defaults", std::nullopt, std::nullopt, std::nullopt, {"/bin/bash", "-lc"}},
      {"own shell", Words{"/bin/zsh", "-c"}, std::nullopt, std::nullopt, {"/bin/zsh", "-c"}},
      {"exec_shell", std::nullopt, "/bin/sh", std::nullopt, {"/bin/sh", "-lc"}},
      {"exec_shell_args", std::nullopt, std::nullopt, Words{"-c"}, {"/bin/bash", "-c"}},
      {"both", std::nullopt, "/bin/sh", Words{"-c"}, {"/bin/sh", "-c"}},
      {"empty replacements", std::nullopt, "", Words{}, {"/bin/bash", "-lc"}},
      {"empty shell", Words{}, std::nullopt, std::nullopt, {""}},
  };
  for (const Case& c : cases) {
    GeneralConfig general;
    if (c.darwin) general.shell.darwin = *c.darwin;
    general.exec_shell = c.exec_shell;
    general.exec_shell_args = c.exec_shell_args;
    EXPECT_EQ(general.ShellCommand("darwin"), c.want) << c.name;
  }
  GeneralConfig general;
  EXPECT_EQ(general.ShellCommand("windows"), (Words{"C:\\Windows\\System32\\cmd.exe", "/c"}));
  EXPECT_EQ(general.ShellCommand("plan9"), (Words{"/bin/bash", "-lc"}));
}

TEST(ValidateShellTest, Table) {
  struct Case {
    std::string_view name;
    std::function<void(GeneralConfig&)> change;
    std::string error;  // "" for none
    Words warnings;
  } cases[] = {
      {"defaults", [](GeneralConfig&) {}, "", {}},
      {"darwin needs an argument", [](GeneralConfig& g) { g.shell.darwin = {"/bin/bash"}; },
       "general.shell.darwin needs the shell and at least one argument, since Mivo appends the "
       "step's command string last",
       {}},
      {"darwin relative", [](GeneralConfig& g) { g.shell.darwin = {"bash", "-c"}; },
       R"(general.shell.darwin must start with an absolute path (got: "bash"))", {}},
      {"darwin empty program", [](GeneralConfig& g) { g.shell.darwin = {"", "-c"}; },
       R"(general.shell.darwin must start with an absolute path (got: ""))", {}},
      {"linux relative is fine", [](GeneralConfig& g) { g.shell.linux = {"bash", "-c"}; }, "", {}},
      {"order darwin, linux, windows",
       [](GeneralConfig& g) {
         g.shell.linux = {};
         g.shell.windows = {};
       },
       "general.shell.linux needs the shell and at least one argument, since Mivo appends the "
       "step's command string last",
       {}},
      {"exec_shell empty is ignored", [](GeneralConfig& g) { g.exec_shell = ""; }, "", {}},
      {"exec_shell relative", [](GeneralConfig& g) { g.exec_shell = "sh"; },
       R"(general.exec_shell must be an absolute path (got: "sh"))", {}},
      {"deprecated keys warn",
       [](GeneralConfig& g) {
         g.exec_shell = "/bin/sh";
         g.exec_shell_args = Words{"-c"};
       },
       "",
       {"general.exec_shell is deprecated and is removed in v2. Move it to general.shell",
        "general.exec_shell_args is deprecated and is removed in v2. Move it to general.shell"}},
  };
  for (const Case& c : cases) {
    GeneralConfig general;
    c.change(general);
    Warnings warnings;
    const derrors::MaybeError err = ValidateShell(general, &warnings);
    EXPECT_EQ(err ? err->Message() : "", c.error) << c.name;
    if (err) {
      EXPECT_EQ(err->Code(), derrors::kInvalidConfig);
    }
    EXPECT_EQ(warnings.Messages(), c.warnings) << c.name;
    // A missing collector is valid.
    EXPECT_EQ(ValidateShell(general, nullptr).has_value(), err.has_value()) << c.name;
  }
}

}  // namespace
}  // namespace mivo::config
