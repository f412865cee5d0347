/*
 * Gathers clickable elements from system surfaces by asking the accessibility client for nodes and
 * turning them into domain elements appended to the caller's list. The Dock and the window manager
 * are looked up as applications and checked first; other surfaces are fetched directly by bundle
 * identifier, and the menu bar and Mission Control have client calls of their own. A list passed
 * in is moved through the collector and handed back, with its earlier entries intact even when a
 * step fails. The menu bar collector is the one with concurrency: its tasks share the result list
 * under a mutex and are joined before it returns.
 */
#include "internal/adapter/accessibility/sources.hpp"

#include <mutex>
#include <string>
#include <thread>

#include "internal/adapter/accessibility/convert.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::accessibility {
namespace {

using ElementList = std::vector<element::ElementPtr>;

constexpr int kMenubarDepth = 3;
constexpr int kDockDepth = 5;
constexpr int kMissionControlDepth = 5;
constexpr int kStageManagerDepth = 4;
constexpr int kPIPDepth = 3;
constexpr int kScreenCaptureDepth = 3;

// The configured roles come first and the extra ones are appended without a check for duplicates.
// With AXButton and AXLink configured, the Dock searches for AXButton, AXLink, AXDockItem.
std::vector<std::string> RolesWith(ax::Client& client, std::initializer_list<const char*> more) {
  std::vector<std::string> roles = client.ClickableRoles();
  roles.insert(roles.end(), more.begin(), more.end());
  return roles;
}

// The messages one application-rooted collector logs.
struct AppMessages {
  // The callers fill this struct by position, so reordering the fields would silently swap
  // messages. The first four are logged as warnings, the last at debug level.
  const char* not_found;
  const char* no_info;
  const char* wrong_role;
  const char* no_elements;
  const char* included;
};

// An application found by bundle identifier, checked to be one, and its
// clickable nodes (Dock, Stage Manager).
ElementList AddApplicationElements(const SourceEnv& env, ElementList list, std::string_view bundle_id,
                                   const std::vector<std::string>& roles, int depth, const AppMessages& say) {
  auto app = env.client.ApplicationByBundleID(env.context, bundle_id);
  if (!app) {
    env.logger->Warn(say.not_found, logging::Err(app.error()));
    return list;
  }
  // From here on each return must give the application back, including those for a missing info or
  // a wrong role. The guard is declared after the lookup check, so its reference is valid, and it
  // is destroyed before the pointer it refers to.
  struct Releaser {
    ax::App& app;
    ~Releaser() { app.Release(); }
  } release{**app};

  auto info = (*app)->Info();
  if (!info) {
    env.logger->Warn(say.no_info, logging::Err(info.error()));
    return list;
  }
  // The lookup alone does not settle what was found; searching below something that is no
  // application would yield elements of the wrong surface.
  if (info->role != "AXApplication") {
    env.logger->Warn(say.wrong_role, logging::String("actual_role", info->role));
    return list;
  }
  auto nodes = env.client.ClickableNodes(env.context, app->get(), roles, depth, false);
  if (!nodes) {
    env.logger->Warn(say.no_elements, logging::Err(nodes.error()));
    return list;
  }
  // A null filter keeps each node that converts. The return value counts those that do not, for
  // instance one with zero width.
  const int failed = ConvertNodes(*nodes, nullptr, list);
  // The count is of nodes received, failures included: two nodes of which one fails are logged as
  // count 2, failed 1.
  env.logger->Debug(say.included, logging::Int("count", static_cast<std::int64_t>(nodes->size())),
                    logging::Int("failed", failed));
  return list;
}

// One application's clickable nodes by bundle identifier, all kept
// (Notification Center, picture-in-picture, screen capture).
ElementList AddBundleElements(const SourceEnv& env, ElementList list, std::string_view bundle_id,
                              const std::vector<std::string>& roles, int depth, const char* failure,
                              const char* included) {
  // Finding nothing is not a failure: an empty node list leaves the list as it was and is logged
  // with count 0.
  auto nodes = env.client.ClickableElementsFromBundleID(env.context, bundle_id, roles, depth);
  if (!nodes) {
    env.logger->Warn(failure, logging::Err(nodes.error()));
    return list;
  }
  const int failed = ConvertNodes(*nodes, nullptr, list);
  env.logger->Debug(included, logging::Int("count", static_cast<std::int64_t>(nodes->size())),
                    logging::Int("failed", failed));
  return list;
}

}  // namespace

// The extra roles serve the further applications only; the call for the menu bar itself takes no
// role list.
ElementList AddMenubarElements(const SourceEnv& env, ElementList list, const ports::ElementFilter& filter) {
  const std::vector<std::string> target_roles = RolesWith(env.client, {"AXMenuBarItem", "AXMenu"});

  auto nodes = env.client.MenuBarClickableElements(env.context, kMenubarDepth);
  if (!nodes) {
    // No return here: the further applications are still read when the menu bar itself cannot be.
    env.logger->Warn("Failed to get menubar elements", logging::Err(nodes.error()));
  } else {
    const int failed = ConvertNodes(*nodes, &filter, list);
    env.logger->Debug("Included menubar elements", logging::Int("count", static_cast<std::int64_t>(nodes->size())),
                      logging::Int("failed", failed));
  }
  if (filter.additional_menubar_targets.empty()) return list;

  // One task per further application, all at once; each keeps its own list
  // and appends it whole when done.
  std::mutex mu;
  // Declared after the mutex so that it is destroyed first: should the loop be left early, the
  // threads are joined while everything they refer to still exists.
  std::vector<std::jthread> tasks;
  tasks.reserve(filter.additional_menubar_targets.size());
  for (const std::string& bundle_id : filter.additional_menubar_targets) {
    // Apart from its own copy of the identifier, a task works on shared references. The client and
    // the logger must therefore accept calls from several threads at once, and the list may be
    // touched only under the lock.
    auto collect = [&env, &list, &mu, &filter, &target_roles, bundle_id] {
      auto found = env.client.ClickableElementsFromBundleID(env.context, bundle_id, target_roles, 0);
      if (!found) {
        env.logger->Warn("Failed to get additional menubar elements", logging::String("bundle_id", bundle_id),
                         logging::Err(found.error()));
        return;
      }
      ElementList own;
      // Conversion runs outside the lock, so slow applications do not hold each other up.
      const int failed = ConvertNodes(*found, &filter, own);
      // This count is taken after filtering, unlike the menu bar's own entry above, which counts
      // nodes received.
      const auto kept = static_cast<std::int64_t>(own.size());
      {
        std::scoped_lock lock(mu);
        list.insert(list.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
      }
      env.logger->Debug("Included additional menubar elements", logging::String("bundle_id", bundle_id),
                        logging::Int("count", kept), logging::Int("failed", failed));
    };
    // An application that cannot have a task of its own is read here.
    if (auto started = syncutil::StartThread<std::jthread>(collect)) {
      tasks.push_back(std::move(*started));
    } else {
      collect();
    }
  }
  // This has to come before the return: the list would otherwise be moved out while tasks may
  // still append to it, as the vector's own destructor runs only after that.
  tasks.clear();  // joins them all
  return list;
}

ElementList AddDockElements(const SourceEnv& env, ElementList list) {
  return AddApplicationElements(env, std::move(list), kDockBundleID, RolesWith(env.client, {"AXDockItem"}),
                                kDockDepth,
                                {"Dock application not found", "Failed to get dock application info",
                                 "Got incorrect element for dock, expected AXApplication", "Failed to get dock elements",
                                 "Included dock elements"});
}

// An empty role list is passed here rather than the configured roles.
ElementList AddStageManagerElements(const SourceEnv& env, ElementList list) {
  return AddApplicationElements(env, std::move(list), kWindowManagerBundleID, {}, kStageManagerDepth,
                                {"Window manager application not found",
                                 "Failed to get window manager application info",
                                 "Got incorrect element for window manager, expected AXApplication",
                                 "Failed to get window manager elements", "Included window manager elements"});
}

ElementList AddMissionControlElements(const SourceEnv& env) {
  auto nodes = env.client.MissionControlClickableNodes(env.context, kMissionControlDepth);
  if (!nodes) {
    env.logger->Warn("Failed to get Mission Control elements", logging::Err(nodes.error()));
    return {};
  }
  ElementList list;
  // One slot per node is the upper bound; nodes that fail to convert leave some unused.
  list.reserve(nodes->size());
  const int failed = ConvertNodes(*nodes, nullptr, list);
  env.logger->Debug("Included Mission Control elements",
                    logging::Int("count", static_cast<std::int64_t>(nodes->size())), logging::Int("failed", failed));
  return list;
}

ElementList AddNotificationCenterElements(const SourceEnv& env, ElementList list) {
  return AddBundleElements(env, std::move(list), kNotificationCenterBundleID, RolesWith(env.client, {"AXGroup"}), 0,
                           "Failed to get notification center elements", "Included notification center elements");
}

ElementList AddPIPElements(const SourceEnv& env, ElementList list) {
  return AddBundleElements(env, std::move(list), kPIPBundleID, {}, kPIPDepth,
                           "Failed to get Picture in Picture elements", "Included Picture in Picture elements");
}

ElementList AddScreenCaptureElements(const SourceEnv& env, ElementList list) {
  return AddBundleElements(env, std::move(list), kScreenCaptureBundleID, {}, kScreenCaptureDepth,
                           "Failed to get Screen Capture elements", "Included Screen Capture elements");
}

}  // namespace mivo::accessibility
