// The supplementary element sources: the clickable elements of the system
// surfaces beside the focused application's windows — the menu bar (with
// further menu-bar applications named by the caller), the Dock, Mission
// Control, Notification Center, Stage Manager, picture-in-picture windows
// and the screen-capture interface.
//
// Each collector works through the accessibility client, converts every
// node it receives and releases it right after, and never fails: a failure
// is logged as a warning and the collector returns what it has (usually
// nothing). Only the menu bar's elements are matched against the filter;
// the other surfaces keep every element that converts. Each collector runs
// on its caller's task; the menu bar starts one more task per further
// application and waits for all of them.
#pragma once

#include <string_view>
#include <vector>

#include "internal/adapter/accessibility/ax/ax.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/domain/element/element.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::accessibility {

inline constexpr std::string_view kDockBundleID = "com.apple.dock";
inline constexpr std::string_view kNotificationCenterBundleID = "com.apple.notificationcenterui";
inline constexpr std::string_view kWindowManagerBundleID = "com.apple.WindowManager";
inline constexpr std::string_view kPIPBundleID = "com.apple.PIPAgent";
inline constexpr std::string_view kScreenCaptureBundleID = "com.apple.screencaptureui";

// What every collector works with.
struct SourceEnv {
  ctx::Context context;
  ax::Client& client;
  logging::LoggerPtr logger;  // never null
};

// filter: lowered (LowerFilter). The menu bar's elements first, then each
// further application's in the order their tasks finish.
std::vector<element::ElementPtr> AddMenubarElements(const SourceEnv& env, std::vector<element::ElementPtr> list,
                                                    const ports::ElementFilter& filter);
std::vector<element::ElementPtr> AddDockElements(const SourceEnv& env, std::vector<element::ElementPtr> list);
std::vector<element::ElementPtr> AddMissionControlElements(const SourceEnv& env);
std::vector<element::ElementPtr> AddNotificationCenterElements(const SourceEnv& env,
                                                               std::vector<element::ElementPtr> list);
std::vector<element::ElementPtr> AddStageManagerElements(const SourceEnv& env, std::vector<element::ElementPtr> list);
std::vector<element::ElementPtr> AddPIPElements(const SourceEnv& env, std::vector<element::ElementPtr> list);
std::vector<element::ElementPtr> AddScreenCaptureElements(const SourceEnv& env,
                                                          std::vector<element::ElementPtr> list);

}  // namespace mivo::accessibility
