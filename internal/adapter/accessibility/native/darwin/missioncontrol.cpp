/*
 * Collects what can be clicked in Mission Control from the accessibility tree of the process that
 * owns it. The tree is built once and walked to correct the positions of the Space buttons and to
 * learn whether their row is hidden. The search for clickable nodes follows, its results are
 * filtered, and the kept nodes are detached while the rest of the tree is released.
 */
#include "internal/adapter/accessibility/native/darwin/missioncontrol.hpp"

#include <cstdint>

#include "internal/adapter/platform/darwin/screens.hpp"
#include "internal/geom/saturate.hpp"

namespace mivo::accessibility::darwin {
namespace {

// Starts at the parent, so the "mc.spaces" node itself does not count as being in the row.
bool InSpacesRow(const TreeNode& node) {
  for (const TreeNode* p = node.parent(); p; p = p->parent()) {
    if (p->info().identifier == "mc.spaces") return true;
  }
  return false;
}

// A coordinate moved back by half an extent (halved toward zero), held in
// the int range.
int MoveBack(int at, int extent) { return geom::ClampToInt(std::int64_t{at} - extent / 2); }

}  // namespace

Result<std::vector<TreeNodePtr>> MissionControlClickableElements(const ctx::Context& c,
                                                                 const logging::LoggerPtr& logger,
                                                                 const ax::SettingsSource& settings, int max_depth) {
  const logging::LoggerPtr log = logging::OrDiscard(logger);
  const Element app = ApplicationByBundleID(kMissionControlBundleID);
  if (!app) {
    log->Debug("Application not found for bundle ID", logging::String("bundle_id", kMissionControlBundleID));
    return std::vector<TreeNodePtr>{};
  }
  TreeOptions options = DefaultTreeOptions(log);
  options.max_depth = max_depth;
  options.settings_source = settings;
  auto tree = BuildTree(c, app, options);
  if (!tree) return derrors::Fail(tree.error());

  const int screen_top = platform::darwin::ActiveScreenBounds().min.y;
  bool spaces_hidden = false;
  WalkTree(**tree, [&](TreeNode& node) {
    if (node.info().role == "AXButton" && InSpacesRow(node)) {
      geom::Point& pos = node.info().position;
      const geom::Point size = node.info().size;
      // Tested on the reported position, before the move: with the screen top at 0, a button at y
      // 10 and 40 high moves to -10 and would otherwise hide the row.
      if (pos.y < screen_top) spaces_hidden = true;
      pos = {MoveBack(pos.x, size.x), MoveBack(pos.y, size.y)};
    }
    return true;
  });

  // These pointers refer to nodes owned by the tree, so the tree must stay alive until
  // ReleaseTreeExcept takes it over.
  std::vector<TreeNode*> keep;
  // No role set given: the search uses the process-wide clickable roles.
  for (TreeNode* node : FindClickableElements(**tree, nullptr, settings, false)) {
    if (InSpacesRow(*node)) {
      if (!spaces_hidden) keep.push_back(node);
      continue;
    }
    const Element::WindowState window = node->element().WindowOnScreen();
    // A node with no window number is kept, since nothing shows it to be off screen.
    if (window.has_window_number && !window.on_screen) continue;
    keep.push_back(node);
  }
  return ReleaseTreeExcept(std::move(*tree), keep);
}

}  // namespace mivo::accessibility::darwin
