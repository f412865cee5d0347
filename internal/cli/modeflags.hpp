// Private to the command line: the mode-command flags a command carries,
// attached from the grammar's descriptor table, and the activation read back
// from the flags actually given. Mode commands and `query hints` share it, so
// a flag has one name, kind and help text wherever it appears.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/tree.hpp"
#include "internal/domain/modecmd/modecmd.hpp"

namespace mivo::cli {

class ModeFlags {
 public:
  // Attaches to the app every flag the mode accepts, in table order, or with
  // `only` just those long names, in the order given.
  static std::shared_ptr<ModeFlags> Attach(CLI::App* app, domain::Mode mode,
                                           std::initializer_list<std::string_view> only = {});

  // The activation of the mode from the given flags (a user-defined mode's
  // name is the first positional word), checked against the grammar's
  // rules. `--targets -` reads the targets from `env.in`.
  derrors::Result<modecmd::Activation> Read(Env& env, const std::vector<std::string>& args) const;

 private:
  // Where the parser leaves one flag's value.
  struct Slot {
    modecmd::Descriptor descriptor;
    CLI::Option* option = nullptr;
    bool on = false;
    std::string value;
    std::vector<std::string> values;
  };

  derrors::Status Apply(Env& env, modecmd::Activation& activation, const Slot& slot) const;

  domain::Mode mode_ = domain::Mode::kIdle;
  std::vector<Slot> slots_;
};

}  // namespace mivo::cli
