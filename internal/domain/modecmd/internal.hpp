// Declarations shared by the sources of the modecmd package; not part of its
// public interface.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/derrors/derrors.hpp"
#include "internal/domain/modecmd/modecmd.hpp"

namespace mivo::modecmd::detail {

// An INVALID_INPUT error with the message.
derrors::Error Invalid(std::string message);

// The flag table itself, built once on first use and never changed.
const std::vector<Descriptor>& Table();

// The refusal of a flag by a mode: "grid does not accept --search".
derrors::Error NotAccepted(domain::Mode mode, std::string_view flag);

// What reading a word list gives: the flags refused by the mode (in the order
// met, repeats kept), the record, and the error that stopped reading. On an
// error the record is empty.
struct Reading {
  std::vector<std::string> refused;
  Activation activation;
  derrors::MaybeError error;
};
Reading Read(domain::Mode mode, std::span<const std::string> args);

// The errors of every unmet cross-flag rule, in rule order.
std::vector<derrors::Error> UnmetDependencies(const Activation& activation);
// The mode name, then the modifier list, then the action chain.
derrors::MaybeError ValidateValues(const Activation& activation);

}  // namespace mivo::modecmd::detail
