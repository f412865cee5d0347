// The accessibility client: the ax interfaces over the element layer. It
// turns the layer's handles and tree nodes into interface values, reads the
// per-application settings that shape a walk (depth, the clickable-check
// switch), and gives every failure a code.
//
// Ownership: each wrapper owns the handle it holds and gives it back on
// Release (a second Release does nothing) or when it goes away, so a task
// that drops a wrapper never leaks a handle. ClickableNodes leaves its root
// to the caller; the two queries release their own roots on every way out.
//
// The client keeps no mutable state (its logger and settings source are set
// once) and is called from several collection tasks at once. A wrapper is
// used by one task at a time.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/adapter/accessibility/ax/ax.hpp"
#include "internal/adapter/accessibility/native/darwin/element.hpp"
#include "internal/adapter/accessibility/native/darwin/tree.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::accessibility::native {

// A window of the focused application.
class InfraWindow : public ax::Window {
 public:
  explicit InfraWindow(darwin::Element element) : element_(std::move(element)) {}
  void Release() override { element_.Release(); }
  // The role of the window's element; empty without a handle or when its
  // information cannot be read.
  std::string Role() override;
  const darwin::Element& element() const { return element_; }

 private:
  darwin::Element element_;
};

// A running application.
class InfraApp : public ax::App {
 public:
  explicit InfraApp(darwin::Element element) : element_(std::move(element)) {}
  // Empty without a handle.
  std::string BundleIdentifier() override;
  // INVALID_INPUT "element is nil" without a handle.
  Result<ax::AppInfo> Info() override;
  void Release() override { element_.Release(); }
  const darwin::Element& element() const { return element_; }

 private:
  darwin::Element element_;
};

// One element found by a clickable search, with the information the walk
// read. Without a node (released) the texts are empty, IsFocused is false
// and Bounds is the empty rectangle.
class InfraNode : public ax::Node, public ax::SearchTextSource {
 public:
  InfraNode(darwin::TreeNodePtr node, bool clickable, ax::SettingsSource settings)
      : node_(std::move(node)), clickable_(clickable), settings_(std::move(settings)) {}

  // Position and size, the smaller coordinate as minimum on each axis.
  geom::Rect Bounds() override;
  std::string Description() override;
  // "elem_0x…": the address of the node's native handle, unique among the
  // handles alive at the same time.
  std::string ID() override;
  std::string Identifier() override;
  // True for a node of a clickable search; otherwise the element layer's
  // test with the process-wide roles.
  bool IsClickable() override;
  bool IsFocused() override;
  void Release() override { node_.reset(); }
  std::string Role() override;
  std::string Title() override;
  std::string Value() override;
  // The texts of the node and what lies below it, as the walk gathered them.
  std::string SearchText() override;

 private:
  darwin::TreeNodePtr node_;
  bool clickable_ = false;
  ax::SettingsSource settings_;
};

// The element-layer operations the client and its queries reach, each
// bound to its operation unless replaced (tests put answers in place that
// the desktop cannot give).
struct ElementLayer {
  std::function<darwin::Element(std::string_view bundle_id)> application_by_bundle_id;
  std::function<Result<darwin::TreeNodePtr>(const ctx::Context&, const darwin::Element& root,
                                            const darwin::TreeOptions&)>
      build_tree;
  std::function<bool()> check_permissions;
  std::function<std::vector<std::string>()> clickable_roles;
  std::function<darwin::TreeOptions(logging::LoggerPtr)> default_tree_options;
  std::function<darwin::Element()> focused_application;
  std::function<Result<std::vector<darwin::Element>>()> frontmost_and_popover_windows;
  std::function<darwin::Element()> frontmost_window;
  std::function<bool()> is_mission_control_active;
  std::function<void(const std::vector<std::string>&, const logging::LoggerPtr&)> set_clickable_roles;
  std::function<bool()> supports_supplementary_elements;
  std::function<std::vector<darwin::TreeNodePtr>(darwin::TreeNodePtr, std::span<darwin::TreeNode* const>)>
      release_tree_except;
  std::function<Result<std::vector<darwin::TreeNodePtr>>(const ctx::Context&, const logging::LoggerPtr&,
                                                         const ax::SettingsSource&, int max_depth)>
      mission_control_elements;
};

// Every operation bound to the element layer's own.
ElementLayer DefaultElementLayer();

class Client : public ax::Client {
 public:
  Client(logging::LoggerPtr logger, ax::SettingsSource settings, ElementLayer layer = DefaultElementLayer());

  // ACCESSIBILITY_FAILED "application not found" when no running
  // application has the identifier.
  Result<ax::AppPtr> ApplicationByBundleID(const ctx::Context& c, std::string_view bundle_id) override;
  bool CheckPermissions() override;
  // ACCESSIBILITY_FAILED "failed to get elements from bundle ID" when the
  // walk fails; an application that is not running gives no nodes.
  Result<std::vector<ax::NodePtr>> ClickableElementsFromBundleID(const ctx::Context& c, std::string_view bundle_id,
                                                                 const std::vector<std::string>& roles,
                                                                 int max_depth) override;
  // The clickable nodes at and below root (an InfraWindow or InfraApp), in
  // walk order. max_depth above 0 is the walk's depth, else hints.max_depth;
  // without settings the walk's own default applies. roles: the role set
  // (empty: the process-wide set). read_state is accepted and not used.
  Result<std::vector<ax::NodePtr>> ClickableNodes(const ctx::Context& c, ax::Element* root,
                                                  const std::vector<std::string>& roles, int max_depth,
                                                  bool read_state) override;
  std::vector<std::string> ClickableRoles() override;
  Status Close() override { return {}; }
  Result<ax::AppPtr> FocusedApplication(const ctx::Context& c) override;
  Result<std::vector<ax::WindowPtr>> FrontmostAndPopoverWindows(const ctx::Context& c) override;
  Result<ax::WindowPtr> FrontmostWindow(const ctx::Context& c) override;
  bool IsMissionControlActive() override;
  // The focused application's menu bar, searched with the process-wide
  // roles and "AXMenuBarItem".
  Result<std::vector<ax::NodePtr>> MenuBarClickableElements(const ctx::Context& c, int max_depth) override;
  // NOT_SUPPORTED is passed on as it is.
  Result<std::vector<ax::NodePtr>> MissionControlClickableNodes(const ctx::Context& c, int max_depth) override;
  void SetClickableRoles(const std::vector<std::string>& roles) override;
  bool SupportsSupplementaryElements() override;

 private:
  std::vector<ax::NodePtr> Wrap(std::vector<darwin::TreeNodePtr> nodes) const;

  logging::LoggerPtr logger_;
  ax::SettingsSource settings_;
  ElementLayer layer_;
};

// A client with the logger (discarding when none) named
// "accessibility.client" and the settings source.
std::shared_ptr<Client> New(logging::LoggerPtr logger, ax::SettingsSource settings);

// The queries behind the client's two searches of whole applications. A
// missing focused application, menu bar or bundle application is no error:
// the answer is empty and a debug line says why. A failed walk is returned
// as it is.
Result<std::vector<darwin::TreeNodePtr>> MenuBarClickableElements(const ctx::Context& c,
                                                                 const logging::LoggerPtr& logger,
                                                                 const ax::SettingsSource& settings, int max_depth,
                                                                 const ElementLayer& layer = DefaultElementLayer());
// With "AXMenuBarItem" among the roles, the walk keeps only the menu-extra
// part of the application (IsAdditionalMenuBarElement).
Result<std::vector<darwin::TreeNodePtr>> ClickableElementsFromBundleID(const ctx::Context& c,
                                                                      std::string_view bundle_id,
                                                                      const std::vector<std::string>& roles,
                                                                      const logging::LoggerPtr& logger,
                                                                      const ax::SettingsSource& settings,
                                                                      int max_depth,
                                                                      const ElementLayer& layer = DefaultElementLayer());

// Menus, groups, windows, menu bars, menu items, and the menu-bar items that
// are status items (subrole "AXMenuExtra").
bool IsAdditionalMenuBarElement(const darwin::ElementInfo& info);

}  // namespace mivo::accessibility::native
