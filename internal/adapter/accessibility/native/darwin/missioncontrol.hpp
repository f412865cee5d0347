// The clickable elements of Mission Control: its windows and its row of
// Spaces, which belong to the system process "com.apple.WindowManager".
// That process's tree also holds windows that are not on screen and, at
// times, Space buttons reported above the top of the screen: the Space
// buttons are moved up and left by half their size, the whole Spaces row
// is dropped when one of them lies above the screen, and windows that are
// not on screen are dropped. Whether Mission Control shows at all is
// IsMissionControlActive's question.
#pragma once

#include <vector>

#include "internal/adapter/accessibility/ax/ax.hpp"
#include "internal/adapter/accessibility/native/darwin/tree.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::accessibility::darwin {

inline constexpr std::string_view kMissionControlBundleID = "com.apple.WindowManager";

// The clickable nodes, detached and owning their elements, in walk order;
// empty (no error) when Mission Control's process is not running. A failed
// walk's error is returned as it is.
Result<std::vector<TreeNodePtr>> MissionControlClickableElements(const ctx::Context& c,
                                                                 const logging::LoggerPtr& logger,
                                                                 const ax::SettingsSource& settings, int max_depth);

}  // namespace mivo::accessibility::darwin
