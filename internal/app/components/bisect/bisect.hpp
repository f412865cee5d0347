// The session context of bisect mode: the shared region-mode context. The
// pending action, modifier, on-exit steps and repeat stay empty in a bisect
// session; the selection is in global screen coordinates.
#pragma once

#include "internal/app/components/base/base.hpp"

namespace mivo::components::bisect {

class Context : public base::Context {};

}  // namespace mivo::components::bisect
