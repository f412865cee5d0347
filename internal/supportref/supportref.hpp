// The support reference: every platform-support word this build declares,
// joined from the owners of each vocabulary (configuration options, mode
// flags, action names). The self-description and the configuration's
// platform checks read it; nobody else lists platforms by hand.
#pragma once

#include "internal/domain/parity/parity.hpp"

namespace mivo::supportref {

// The configuration's option words, then the mode flags', then the actions',
// each in its owner's order. Built anew on every call.
parity::Declaration Declaration();

// The configuration's own declaration of option words.
parity::Declaration ConfigWords();

}  // namespace mivo::supportref
