// The accessibility client's interfaces: what the collection pipeline asks
// of the element layer, and what the element layer asks of the
// configuration. Interfaces only; the element layer lives in
// native/darwin, the client that implements Client in native.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::ax {

// The per-application settings that shape a tree walk: hints.max_depth and
// the hints checks merged with the application's [[hints.app_configs]]
// entry.
class Settings {
 public:
  virtual ~Settings() = default;
  virtual std::int64_t HintsMaxDepth() const = 0;
  virtual bool ShouldEnableVisibleCheckForApp(std::string_view bundle_id) const = 0;
  virtual bool ShouldIgnoreClickableCheckForApp(std::string_view bundle_id) const = 0;
};
using SettingsPtr = std::shared_ptr<const Settings>;

// The settings in force, or none while there are none. A source returns the
// same object until the configuration changes (a reload or a run-time set
// installs a new one): the element layer keys its caches on the object's
// identity.
using SettingsSource = std::function<SettingsPtr()>;

// A handle the caller owns and gives back with Release; releasing twice
// releases once.
class Element {
 public:
  virtual ~Element() = default;
  virtual void Release() = 0;
};

class Window : public Element {
 public:
  virtual std::string Role() = 0;
};

struct AppInfo {
  std::string role;
  std::string title;
};

class App : public Element {
 public:
  virtual std::string BundleIdentifier() = 0;
  virtual Result<AppInfo> Info() = 0;
};

// One element found by a clickable search.
class Node {
 public:
  virtual ~Node() = default;
  virtual geom::Rect Bounds() = 0;
  virtual std::string Description() = 0;
  virtual std::string ID() = 0;
  virtual std::string Identifier() = 0;
  virtual bool IsClickable() = 0;
  virtual bool IsFocused() = 0;
  virtual void Release() = 0;
  virtual std::string Role() = 0;
  virtual std::string Title() = 0;
  virtual std::string Value() = 0;
};

// What a node of a clickable search may also answer: the texts of the
// element and of everything below it, as the walk gathered them. Asked for
// only where a node offers it.
class SearchTextSource {
 public:
  virtual ~SearchTextSource() = default;
  virtual std::string SearchText() = 0;
};

using AppPtr = std::shared_ptr<App>;
using WindowPtr = std::shared_ptr<Window>;
using NodePtr = std::shared_ptr<Node>;

// The accessibility client, called from several collection tasks at once.
class Client {
 public:
  virtual ~Client() = default;
  virtual Result<AppPtr> ApplicationByBundleID(const ctx::Context& c, std::string_view bundle_id) = 0;
  virtual bool CheckPermissions() = 0;
  virtual Result<std::vector<NodePtr>> ClickableElementsFromBundleID(const ctx::Context& c,
                                                                     std::string_view bundle_id,
                                                                     const std::vector<std::string>& roles,
                                                                     int max_depth) = 0;
  // root is an element this client made (a window or an application).
  virtual Result<std::vector<NodePtr>> ClickableNodes(const ctx::Context& c, Element* root,
                                                      const std::vector<std::string>& roles, int max_depth,
                                                      bool read_state) = 0;
  virtual std::vector<std::string> ClickableRoles() = 0;
  virtual Status Close() = 0;
  virtual Result<AppPtr> FocusedApplication(const ctx::Context& c) = 0;
  virtual Result<std::vector<WindowPtr>> FrontmostAndPopoverWindows(const ctx::Context& c) = 0;
  virtual Result<WindowPtr> FrontmostWindow(const ctx::Context& c) = 0;
  virtual bool IsMissionControlActive() = 0;
  virtual Result<std::vector<NodePtr>> MenuBarClickableElements(const ctx::Context& c, int max_depth) = 0;
  virtual Result<std::vector<NodePtr>> MissionControlClickableNodes(const ctx::Context& c, int max_depth) = 0;
  virtual void SetClickableRoles(const std::vector<std::string>& roles) = 0;
  virtual bool SupportsSupplementaryElements() = 0;
};

}  // namespace mivo::ax
