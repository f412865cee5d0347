// The accessibility tree walk: from one root (a window, an application, a
// menu bar) a tree of the elements worth looking at, each with its
// information read once; the clickable search picks the nodes that can be
// clicked, and the rest of the tree is released.
//
// The walk decides how far to descend: static text and images are never
// opened, simple controls never, button-like controls only when a child
// looks like a popup; lists, outlines and tables give their visible rows;
// children outside the root bounds or the enclosing scroll area are left
// out; in Chromium, Electron and WebKit applications nodes without area or
// outside the root bounds stay unopened, and in Chromium and Electron ones
// tiny or off-centre non-interactive elements are dropped.
//
// Ownership: every node owns its element. The root node holds a second
// handle on the caller's root element, so the caller's own handle is never
// released by the walk or the release. Nodes come from a process-wide pool
// (safe for concurrent walks) and go back to it when their owner lets go.
// One walk runs on its caller's task, depth first.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "internal/adapter/accessibility/ax/ax.hpp"
#include "internal/adapter/accessibility/native/darwin/element.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::accessibility::darwin {

class TreeNode;

// Gives a node, its element and everything below it back to the pool.
struct TreeNodeRecycler {
  void operator()(TreeNode* node) const noexcept;
};
using TreeNodePtr = std::unique_ptr<TreeNode, TreeNodeRecycler>;

class TreeNode {
 public:
  Element& element() { return element_; }
  const Element& element() const { return element_; }
  ElementInfo& info() { return info_; }
  const ElementInfo& info() const { return info_; }
  const std::vector<TreeNodePtr>& children() const { return children_; }
  TreeNode* parent() const { return parent_; }
  // Appends the child and makes this node its parent.
  void AddChild(TreeNodePtr child);

 private:
  friend struct TreeNodeRecycler;
  friend class NodePool;
  friend class Walker;
  friend std::vector<TreeNodePtr> ReleaseTreeExcept(TreeNodePtr, std::span<TreeNode* const>);

  Element element_;
  ElementInfo info_;
  std::vector<TreeNodePtr> children_;
  TreeNode* parent_ = nullptr;
};

struct TreeOptions {
  // Asked last for every child (never for the root): the child enters the
  // tree only when it answers true. None: every child that the walk's own
  // rules accept.
  std::function<bool(const ElementInfo&)> filter;
  // The deepest level that is expanded (the root is level 1); 0 or less:
  // no configured limit.
  int max_depth = 50;
  logging::LoggerPtr logger;
  // Carried for the clickable search; the walk does not consult it.
  ax::SettingsSource settings_source;
};

// No filter, depth 50, the logger.
TreeOptions DefaultTreeOptions(logging::LoggerPtr logger);

// Levels below this one are never expanded, whatever max_depth says, so
// that a cyclic or hostile tree cannot exhaust the stack.
inline constexpr int kDepthCeiling = 1024;

// Builds the tree below root. Errors: CONTEXT_CANCELED when the context
// ends before or during the walk (a partial tree is released), the error of
// the root's information, ACCESSIBILITY_FAILED "root element is nil".
Result<TreeNodePtr> BuildTree(const ctx::Context& c, const Element& root, const TreeOptions& options);

// The nodes at and below node, in pre-order, whose element is clickable
// (Element::IsClickable with the node's information) and whose rectangle
// has area. Pointers into the tree.
std::vector<TreeNode*> FindClickableElements(TreeNode& node, const RoleSet* roles,
                                             const ax::SettingsSource& settings, bool ignore);

// Releases the tree but the kept nodes (pointers into it): every other
// element is released once and every other node goes back to the pool. The
// kept nodes come back detached (no parent, no children), each owning its
// element and information, in the order asked; a pointer that is not in
// the tree, or asked twice, gives nothing more.
std::vector<TreeNodePtr> ReleaseTreeExcept(TreeNodePtr root, std::span<TreeNode* const> keep);

// Pre-order: a callback answering false skips that node's children.
void WalkTree(TreeNode& node, const std::function<bool(TreeNode&)>& fn);
void WalkTreePostOrder(TreeNode& node, const std::function<void(TreeNode&)>& fn);

// Nodes waiting in the pool (for tests of the recycling).
std::size_t PooledTreeNodes();

}  // namespace mivo::accessibility::darwin
