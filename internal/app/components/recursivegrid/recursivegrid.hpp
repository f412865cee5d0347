// The session context of recursive-grid mode: the shared region-mode context
// with nothing added.
#pragma once

#include "internal/app/components/base/base.hpp"

namespace mivo::components::recursivegrid {

class Context : public base::Context {};

}  // namespace mivo::components::recursivegrid
