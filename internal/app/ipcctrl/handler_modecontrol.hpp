// The mode handler as the controller's ModeControl. Operations the handler
// does not offer in this build answer NOT_SUPPORTED (or do nothing, for
// those that answer nothing).
#pragma once

#include <memory>

#include "internal/app/ipcctrl/modecontrol.hpp"

namespace mivo::modes {
class Handler;
}

namespace mivo::ipcctrl {

std::shared_ptr<ModeControl> HandlerModeControl(std::shared_ptr<modes::Handler> handler);

}  // namespace mivo::ipcctrl
