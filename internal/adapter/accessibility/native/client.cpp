/*
 * Finds clickable accessibility elements by walking native trees and returns them behind the ax
 * interfaces. Apart from Mission Control, whose search the element layer does whole, each search
 * checks its root handle, takes the settings once, derives the walk options and lets Search build
 * the tree, pick nodes and free the rest. The free queries return tree nodes and treat a missing
 * application or menu bar as an empty answer; the Client methods around them wrap the nodes and
 * give failed walks a code. Lookups and walks go through ElementLayer, while FindClickableElements
 * and calls on an Element are made directly, so replacing a layer function leaves those unchanged.
 */
#include "internal/adapter/accessibility/native/client.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "internal/adapter/accessibility/native/darwin/missioncontrol.hpp"
#include "internal/geom/saturate.hpp"

namespace mivo::accessibility::native {
namespace {

using derrors::kAccessibilityFailed;
using derrors::kInvalidInput;

// The node's information, or none once the node is released.
const darwin::ElementInfo* InfoOf(const darwin::TreeNodePtr& node) { return node ? &node->info() : nullptr; }

// The member pointer picks the text to copy, so the getters below share one check for a released
// node. The text is returned by value and does not depend on the node afterwards.
std::string TextOf(const darwin::TreeNodePtr& node, std::string darwin::ElementInfo::*field) {
  const darwin::ElementInfo* info = InfoOf(node);
  return info ? info->*field : std::string();
}

}  // namespace

// --- Wrappers ---------------------------------------------------------------

std::string InfraWindow::Role() {
  if (!element_) return {};
  auto info = element_.Info();
  return info ? info->role : std::string();
}

std::string InfraApp::BundleIdentifier() { return element_ ? element_.BundleIdentifier() : std::string(); }

Result<ax::AppInfo> InfraApp::Info() {
  // Tested before the read, so a released wrapper is reported as bad input and not as a failed
  // read.
  if (!element_) return derrors::Failf(kInvalidInput, "element is nil");
  auto info = element_.Info();
  // A failed read keeps its own code here, without the kAccessibilityFailed wrapping that the
  // Client's searches add.
  if (!info) return derrors::Fail(info.error());
  return ax::AppInfo{info->role, info->title};
}

geom::Rect InfraNode::Bounds() {
  const darwin::ElementInfo* info = InfoOf(node_);
  return info ? info->Rect() : geom::Rect{};
}

std::string InfraNode::Description() { return TextOf(node_, &darwin::ElementInfo::description); }
std::string InfraNode::Identifier() { return TextOf(node_, &darwin::ElementInfo::identifier); }
std::string InfraNode::Role() { return TextOf(node_, &darwin::ElementInfo::role); }
std::string InfraNode::Title() { return TextOf(node_, &darwin::ElementInfo::title); }
std::string InfraNode::Value() { return TextOf(node_, &darwin::ElementInfo::value); }
std::string InfraNode::SearchText() { return TextOf(node_, &darwin::ElementInfo::search_text); }

bool InfraNode::IsFocused() {
  const darwin::ElementInfo* info = InfoOf(node_);
  return info != nullptr && info->is_focused;
}

// Formats the handle's address in hex without leading zeros. After Release the address is null and
// the result is "elem_0x0", so released nodes all share one ID; a caller that keys on it must read
// it before releasing.
std::string InfraNode::ID() {
  const auto address = reinterpret_cast<std::uintptr_t>(node_ ? node_->element().ref() : nullptr);
  // Two hex digits per byte hold the largest address (16 digits for 8 bytes) with two characters
  // to spare, so to_chars cannot run out of room. It writes no terminator, which is why the string
  // is built from the range up to end.
  char buf[2 + 2 * sizeof(std::uintptr_t)];
  const auto end = std::to_chars(std::begin(buf), std::end(buf), address, 16).ptr;
  return "elem_0x" + std::string(buf, end);
}

bool InfraNode::IsClickable() {
  // The flag comes before the node check, so a node made by Wrap still answers true after it has
  // been released.
  if (clickable_) return true;
  if (!node_) return false;
  // Reached only by a node built with clickable false. The null role set stands for the
  // process-wide roles, and the information the walk stored is handed over with the element.
  return node_->element().IsClickable(&node_->info(), nullptr, settings_, false);
}

// --- Queries ----------------------------------------------------------------

namespace {

// The walk's options for one query: the defaults with the settings source;
// with settings, the requested depth when above 0, else hints.max_depth.
darwin::TreeOptions OptionsFor(const ElementLayer& layer, const logging::LoggerPtr& logger,
                               const ax::SettingsSource& source, const ax::SettingsPtr& settings, int max_depth) {
  // Starts from the layer's defaults because max_depth is replaced only when there are settings.
  // With a setting of 12, a request of 5 walks to 5, and a request of 0 or -1 walks to 12. With no
  // settings even a request of 5 is ignored and the default depth stays.
  darwin::TreeOptions options = layer.default_tree_options(logger);
  options.settings_source = source;
  if (settings) options.max_depth = max_depth > 0 ? max_depth : geom::ClampToInt(settings->HintsMaxDepth());
  return options;
}

bool IgnoreClickableCheck(const ax::SettingsPtr& settings, std::string_view bundle_id) {
  // Without settings the answer is false, so the clickable check stays on.
  return settings && settings->ShouldIgnoreClickableCheckForApp(bundle_id);
}

// Builds the tree below root, keeps its clickable nodes and releases the
// rest (root's own handle stays with the caller). A failed walk is returned
// as it is; a walk that gives no tree gives no nodes (no_tree says so).
Result<std::vector<darwin::TreeNodePtr>> Search(const ElementLayer& layer, const ctx::Context& c,
                                                const darwin::Element& root, const darwin::TreeOptions& options,
                                                const darwin::RoleSet* roles, bool ignore,
                                                const std::function<void()>& no_tree = nullptr) {
  // The result has three outcomes: an error, a success holding a null tree, and a success holding
  // a tree. Both tests below are needed before the tree may be dereferenced.
  auto tree = layer.build_tree(c, root, options);
  if (!tree) return derrors::Fail(tree.error());
  if (!*tree) {
    // The callback is optional; ClickableNodes passes none, so a missing tree is not logged there.
    if (no_tree) no_tree();
    return std::vector<darwin::TreeNodePtr>{};
  }
  // These are plain pointers into the tree and own nothing. They hold only while the tree lives,
  // so nothing may free it between this call and the next.
  const std::vector<darwin::TreeNode*> found =
      darwin::FindClickableElements(**tree, roles, options.settings_source, ignore);
  // Gives up ownership of the whole tree; the nodes named in found come back as owning pointers.
  // Moving the owner does not move the nodes, so the pointers in found still match.
  return layer.release_tree_except(std::move(*tree), found);
}

darwin::RoleSet RoleSetOf(const std::vector<std::string>& roles) { return {roles.begin(), roles.end()}; }

}  // namespace

// Used as a walk filter. The container roles pass so that the walk can get down to the items
// inside them. A menu-bar item passes only as a menu extra: a plain "File" item is refused, and
// its menu is then not reached although AXMenu itself would pass.
bool IsAdditionalMenuBarElement(const darwin::ElementInfo& info) {
  const std::string& role = info.role;
  if (role == "AXMenu" || role == "AXGroup" || role == "AXWindow" || role == "AXMenuBar" || role == "AXMenuItem") {
    return true;
  }
  return role == "AXMenuBarItem" && info.subrole == "AXMenuExtra";
}

Result<std::vector<darwin::TreeNodePtr>> MenuBarClickableElements(const ctx::Context& c,
                                                                 const logging::LoggerPtr& logger,
                                                                 const ax::SettingsSource& settings_source,
                                                                 int max_depth, const ElementLayer& layer) {
  // A null logger is replaced first, so the Debug calls below need no check.
  const logging::LoggerPtr log = logging::OrDiscard(logger);
  const darwin::Element app = layer.focused_application();
  if (!app) {
    log->Debug("No focused application found");
    return std::vector<darwin::TreeNodePtr>{};
  }
  const darwin::Element menu_bar = app.MenuBar();
  if (!menu_bar) {
    log->Debug("No menu bar found");
    return std::vector<darwin::TreeNodePtr>{};
  }
  // The source may be empty, and its result may be null. One value serves both the depth and the
  // clickable-check switch, so the two cannot come from different reads.
  const ax::SettingsPtr settings = settings_source ? settings_source() : nullptr;
  const darwin::TreeOptions options = OptionsFor(layer, log, settings_source, settings, max_depth);
  darwin::RoleSet roles = RoleSetOf(layer.clickable_roles());
  // Added to a local copy, so the process-wide roles stay as they were. It also means the set is
  // never empty and can be passed without the null case that the other searches need.
  roles.emplace("AXMenuBarItem");
  // The test on settings comes first to avoid reading the bundle identifier when there is nothing
  // to look up.
  const bool ignore = settings && IgnoreClickableCheck(settings, app.BundleIdentifier());
  return Search(layer, c, menu_bar, options, &roles, ignore, [&] { log->Debug("No tree built for menu bar"); });
}

Result<std::vector<darwin::TreeNodePtr>> ClickableElementsFromBundleID(const ctx::Context& c,
                                                                      std::string_view bundle_id,
                                                                      const std::vector<std::string>& role_list,
                                                                      const logging::LoggerPtr& logger,
                                                                      const ax::SettingsSource& settings_source,
                                                                      int max_depth, const ElementLayer& layer) {
  const logging::LoggerPtr log = logging::OrDiscard(logger);
  const darwin::Element app = layer.application_by_bundle_id(bundle_id);
  if (!app) {
    log->Debug("Application not found for bundle ID", logging::String("bundle_id", bundle_id));
    // An empty success, in contrast to Client::ApplicationByBundleID, which reports the same
    // situation as an error.
    return std::vector<darwin::TreeNodePtr>{};
  }
  const ax::SettingsPtr settings = settings_source ? settings_source() : nullptr;
  darwin::TreeOptions options = OptionsFor(layer, log, settings_source, settings, max_depth);
  // Looks for the exact string in the caller's list. One such entry narrows the whole walk, so
  // buttons asked for in the same list are dropped by the filter too.
  if (std::find(role_list.begin(), role_list.end(), "AXMenuBarItem") != role_list.end()) {
    options.filter = IsAdditionalMenuBarElement;
  }
  const darwin::RoleSet roles = RoleSetOf(role_list);
  // An empty role list becomes a null pointer, because an empty set would not stand for the
  // process-wide roles. The pointer to the local set is needed only while Search runs.
  return Search(layer, c, app, options, roles.empty() ? nullptr : &roles, IgnoreClickableCheck(settings, bundle_id),
                [&] { log->Debug("No tree built for application", logging::String("bundle_id", bundle_id)); });
}

// --- Client -----------------------------------------------------------------

ElementLayer DefaultElementLayer() {
  // Designated initializers must follow the order in which ElementLayer declares its members. A
  // member left out here would be an empty std::function, which throws std::bad_function_call when
  // called.
  return ElementLayer{
      .application_by_bundle_id = darwin::ApplicationByBundleID,
      .build_tree = darwin::BuildTree,
      .check_permissions = darwin::CheckAccessibilityPermissions,
      .clickable_roles = darwin::ClickableRoles,
      .default_tree_options = darwin::DefaultTreeOptions,
      .focused_application = darwin::FocusedApplication,
      .frontmost_and_popover_windows = darwin::FrontmostAndPopoverWindows,
      .frontmost_window = darwin::FrontmostWindow,
      .is_mission_control_active = darwin::IsMissionControlActive,
      .set_clickable_roles = [](const std::vector<std::string>& roles,
                                const logging::LoggerPtr& logger) { darwin::SetClickableRoles(roles, logger); },
      .supports_supplementary_elements = darwin::SupportsSupplementaryElements,
      .release_tree_except = darwin::ReleaseTreeExcept,
      .mission_control_elements = darwin::MissionControlClickableElements,
  };
}

// OrDiscard has to run before Named, since Named is called through the logger pointer and the
// caller may pass null.
Client::Client(logging::LoggerPtr logger, ax::SettingsSource settings, ElementLayer layer)
    : logger_(logging::OrDiscard(std::move(logger))->Named("accessibility.client")),
      settings_(std::move(settings)),
      layer_(std::move(layer)) {}

std::shared_ptr<Client> New(logging::LoggerPtr logger, ax::SettingsSource settings) {
  return std::make_shared<Client>(std::move(logger), std::move(settings));
}

// Takes over the nodes, leaving each wrapper as the owner of one. The flag true records that a
// search has already judged them clickable. Each wrapper gets its own copy of the settings source
// and keeps no reference to this client.
std::vector<ax::NodePtr> Client::Wrap(std::vector<darwin::TreeNodePtr> nodes) const {
  std::vector<ax::NodePtr> out;
  out.reserve(nodes.size());
  for (darwin::TreeNodePtr& node : nodes) out.push_back(std::make_shared<InfraNode>(std::move(node), true, settings_));
  return out;
}

Result<ax::AppPtr> Client::ApplicationByBundleID(const ctx::Context&, std::string_view bundle_id) {
  darwin::Element app = layer_.application_by_bundle_id(bundle_id);
  if (!app) return derrors::Failf(kAccessibilityFailed, "application not found");
  return std::make_shared<InfraApp>(std::move(app));
}

bool Client::CheckPermissions() { return layer_.check_permissions(); }

Result<std::vector<ax::NodePtr>> Client::ClickableElementsFromBundleID(const ctx::Context& c,
                                                                       std::string_view bundle_id,
                                                                       const std::vector<std::string>& roles,
                                                                       int max_depth) {
  // The native:: prefix is needed: inside the class the bare name finds this member function and
  // hides the free query.
  auto nodes = native::ClickableElementsFromBundleID(c, bundle_id, roles, logger_, settings_, max_depth, layer_);
  if (!nodes) {
    // The walk's error stays reachable as the cause, so a cancelled walk can still be told from
    // other failures below the common code.
    return derrors::Fail(derrors::Wrap(nodes.error(), kAccessibilityFailed, "failed to get elements from bundle ID"));
  }
  return Wrap(std::move(*nodes));
}

Result<std::vector<ax::NodePtr>> Client::ClickableNodes(const ctx::Context& c, ax::Element* root,
                                                        const std::vector<std::string>& role_list, int max_depth,
                                                        bool /*read_state*/) {
  const darwin::Element* element = nullptr;
  // dynamic_cast of a null pointer gives null, so a null root ends in the last branch with
  // "invalid element type".
  if (auto* window = dynamic_cast<InfraWindow*>(root)) {
    // Points at the handle inside the caller's wrapper and takes no ownership, so the wrapper must
    // not be released while the walk runs.
    element = &window->element();
  } else if (auto* app = dynamic_cast<InfraApp*>(root)) {
    element = &app->element();
  } else {
    return derrors::Failf(kInvalidInput, "invalid element type");
  }
  if (!*element) return derrors::Failf(kInvalidInput, "element is nil");

  const ax::SettingsPtr settings = settings_ ? settings_() : nullptr;
  const darwin::TreeOptions options = OptionsFor(layer_, logger_, settings_, settings, max_depth);
  const darwin::RoleSet roles = RoleSetOf(role_list);
  // The caller passes no bundle identifier, so it is read from the root; a window is thereby
  // judged by the setting of its application.
  const bool ignore = settings && IgnoreClickableCheck(settings, element->BundleIdentifier());
  auto nodes = Search(layer_, c, *element, options, roles.empty() ? nullptr : &roles, ignore);
  if (!nodes) {
    return derrors::Fail(derrors::Wrap(nodes.error(), kAccessibilityFailed, "failed to build accessibility tree"));
  }
  return Wrap(std::move(*nodes));
}

std::vector<std::string> Client::ClickableRoles() { return layer_.clickable_roles(); }

Result<ax::AppPtr> Client::FocusedApplication(const ctx::Context&) {
  darwin::Element app = layer_.focused_application();
  if (!app) return derrors::Failf(kAccessibilityFailed, "failed to get focused app");
  return std::make_shared<InfraApp>(std::move(app));
}

Result<std::vector<ax::WindowPtr>> Client::FrontmostAndPopoverWindows(const ctx::Context&) {
  auto windows = layer_.frontmost_and_popover_windows();
  // Passed on with its own code, unlike a missing frontmost window. An empty list is a success.
  if (!windows) return derrors::Fail(windows.error());
  std::vector<ax::WindowPtr> out;
  out.reserve(windows->size());
  // Moves each handle into its wrapper, leaving the wrapper to release it.
  for (darwin::Element& window : *windows) out.push_back(std::make_shared<InfraWindow>(std::move(window)));
  return out;
}

Result<ax::WindowPtr> Client::FrontmostWindow(const ctx::Context&) {
  darwin::Element window = layer_.frontmost_window();
  if (!window) return derrors::Failf(kAccessibilityFailed, "failed to get frontmost window");
  return std::make_shared<InfraWindow>(std::move(window));
}

bool Client::IsMissionControlActive() { return layer_.is_mission_control_active(); }

Result<std::vector<ax::NodePtr>> Client::MenuBarClickableElements(const ctx::Context& c, int max_depth) {
  auto nodes = native::MenuBarClickableElements(c, logger_, settings_, max_depth, layer_);
  if (!nodes) return derrors::Fail(derrors::Wrap(nodes.error(), kAccessibilityFailed, "failed to get menu bar elements"));
  return Wrap(std::move(*nodes));
}

Result<std::vector<ax::NodePtr>> Client::MissionControlClickableNodes(const ctx::Context& c, int max_depth) {
  auto nodes = layer_.mission_control_elements(c, logger_, settings_, max_depth);
  if (!nodes) {
    // Must come before the wrapping, which would put kAccessibilityFailed in place of the code
    // that tells callers the feature is not available.
    if (nodes.error().Code() == derrors::kNotSupported) return derrors::Fail(nodes.error());
    return derrors::Fail(derrors::Wrap(nodes.error(), kAccessibilityFailed, "failed to get Mission Control elements"));
  }
  return Wrap(std::move(*nodes));
}

// Changes the process-wide set, so it also affects other clients on the same element layer,
// menu-bar searches and searches given an empty role list.
void Client::SetClickableRoles(const std::vector<std::string>& roles) { layer_.set_clickable_roles(roles, logger_); }

bool Client::SupportsSupplementaryElements() { return layer_.supports_supplementary_elements(); }

}  // namespace mivo::accessibility::native
