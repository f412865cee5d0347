// The platform-support declaration of every configuration key, and the
// words written in a configuration that do nothing on a platform.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/config/config.hpp"
#include "internal/config/derived.hpp"
#include "internal/config/warnings.hpp"
#include "internal/domain/parity/parity.hpp"

namespace mivo::loader {

// The 429 option words, one per dotted key, with the platforms that honour
// each and why the others do not. Built anew on every call.
parity::Declaration PlatformSupport();

// The declared options that do nothing on the platform and that the written
// options name (the key or a key below it), then the actions and mode flags
// named in the written steps that are not declared for the platform.
parity::Declaration InertWords(const config::Written& written, std::string_view platform);

// The words one step names: an action ("action <name>") or the flags of a
// mode command that parses.
std::vector<parity::Word> WordsWritten(std::string_view step);

// The passthrough options an X11 display backend cannot honour, when
// general.passthrough_unbounded_keys is on and the file writes them.
parity::Declaration X11InertWords(const config::Config& cfg, const config::Written& written);

// Whether the overlay can be hidden from a screen share on the platform.
bool HidesFromScreenShare(std::string_view platform);
bool HidesFromScreenShareHere();

// The words as one list: "name = value" options, "--flag[=value]" flags,
// other names; after ten, " and %d more".
std::string ListInert(const std::vector<parity::Word>& words);

// The inert words of the platform, with one summarising warning when any.
std::vector<parity::Word> WarnInertWords(config::Warnings* warnings, const config::Written& written,
                                         std::string_view platform);
// The backend hook's words, with one summarising warning when any.
std::vector<parity::Word> WarnBackendInert(config::Warnings* warnings, const std::vector<parity::Word>& words);

}  // namespace mivo::loader
