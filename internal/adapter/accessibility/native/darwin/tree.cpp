/*
 * Turns a live accessibility hierarchy into an owned tree of nodes and later cuts it down to the
 * few worth keeping. BuildTree reads the root, has a Walker expand it depth first, and then fills
 * in the search texts from the leaves up. FindClickableElements returns bare pointers into that
 * tree, which stay good only while the tree lives; ReleaseTreeExcept takes such pointers and hands
 * back owned nodes. Nodes are drawn from NodePool, and TreeNodeRecycler returns them there when a
 * TreeNodePtr lets go.
 */
#include "internal/adapter/accessibility/native/darwin/tree.hpp"
#include "internal/strutil/strutil.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/adapter/platform/darwin/screens.hpp"

namespace mivo::accessibility::darwin {

// Reusable nodes. A node keeps its child storage between walks while that
// holds at most 64 entries.
class NodePool {
 public:
  static NodePool& Get() {
    // Never destroyed, so a node let go during static destruction still finds its pool.
    static auto* pool = new NodePool();
    return *pool;
  }

  TreeNodePtr Take(Element element, ElementInfo info, TreeNode* parent, std::size_t capacity) {
    TreeNode* node = nullptr;
    {
      // The lock guards only the free list. A node taken off it belongs to this caller alone, so
      // it is filled in without the lock.
      std::scoped_lock lock(mu_);
      if (!free_.empty()) {
        node = free_.back();
        free_.pop_back();
      }
    }
    if (!node) node = new TreeNode();
    node->element_ = std::move(element);
    node->info_ = std::move(info);
    node->parent_ = parent;
    node->children_.reserve(capacity);
    return TreeNodePtr(node);
  }

  // The node's element is released and its children already taken.
  void Put(TreeNode* node) {
    node->element_.Release();
    node->info_ = ElementInfo{};
    node->parent_ = nullptr;
    node->children_.clear();
    // clear() keeps the storage, and swapping with an empty vector frees it. Room for 64 children
    // stays with the node; room for 65 is given up.
    if (node->children_.capacity() > kKeptChildCapacity) std::vector<TreeNodePtr>().swap(node->children_);
    {
      std::scoped_lock lock(mu_);
      // A full pool falls through to the delete below, which runs after the lock is dropped.
      if (free_.size() < kMaxPooled) {
        free_.push_back(node);
        return;
      }
    }
    delete node;
  }

  std::size_t Size() const {
    std::scoped_lock lock(mu_);
    return free_.size();
  }

 private:
  static constexpr std::size_t kKeptChildCapacity = 64;
  static constexpr std::size_t kMaxPooled = 4096;

  mutable std::mutex mu_;
  std::vector<TreeNode*> free_;
};

void TreeNodeRecycler::operator()(TreeNode* node) const noexcept {
  // An explicit stack instead of recursion, so a deep tree does not use up the call stack.
  std::vector<TreeNode*> pending{node};
  while (!pending.empty()) {
    TreeNode* n = pending.back();
    pending.pop_back();
    for (TreeNodePtr& child : n->children_) {
      // release() leaves an empty pointer in the parent, so the clear() in Put does not start this
      // recycler again for the child.
      if (child) pending.push_back(child.release());
    }
    // Last for each node: once it is back in the pool, another thread may take it, so its children
    // must have been collected before.
    NodePool::Get().Put(n);
  }
}

void TreeNode::AddChild(TreeNodePtr child) {
  // The child must not be null.
  child->parent_ = this;
  children_.push_back(std::move(child));
}

std::size_t PooledTreeNodes() { return NodePool::Get().Size(); }

namespace {

// Counts of one walk, for its debug line. A walk runs on one thread.
struct TreeStats {
  std::int64_t nodes_visited = 0;
  std::int64_t skipped_non_interactive = 0;
  std::int64_t stopped_at_leaf = 0;
  std::int64_t max_depth_hits = 0;
  std::int64_t child_errors = 0;
  std::int64_t filtered_out = 0;
  std::int64_t no_children = 0;
  std::int64_t children_errors = 0;
  std::int64_t sequential_batches = 0;
  std::int64_t max_depth_seen = 0;
  std::int64_t out_of_bounds_skipped = 0;
};

// A node's search text: its title, description and value, then its
// children's search texts, each trimmed, empty and repeated pieces left
// out, joined by single spaces.
void AccumulateSearchText(TreeNode& node) {
  // These are views into the strings of this node and its children, so nothing they point at may
  // change before the joined text is complete.
  std::vector<std::string_view> pieces;
  auto add = [&](std::string_view text) {
    text = mivo::strutil::TrimSpace(text);
    // Only whole pieces are compared: "Save", "Save" and "Save file" give "Save Save file".
    if (text.empty() || std::find(pieces.begin(), pieces.end(), text) != pieces.end()) return;
    pieces.push_back(text);
  };
  const ElementInfo& info = node.info();
  add(info.title);
  add(info.description);
  add(info.value);
  for (const TreeNodePtr& child : node.children()) add(child->info().search_text);
  std::string joined;
  for (std::string_view piece : pieces) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  node.info().search_text = std::move(joined);
}

}  // namespace

// One walk: its context, options, statistics and the facts fixed at its
// start (root bounds, application kind, depth limit).
class Walker {
 public:
  // The context, options and statistics are held by reference and must outlive the walker. WebKit
  // applications get the root-bounds rule but not the size and centre rules, which apply to
  // Chromium and Electron.
  Walker(const ctx::Context& c, const TreeOptions& options, TreeStats& stats, const std::string& bundle_type,
         geom::Rect root_bounds)
      : c_(c),
        options_(options),
        stats_(stats),
        web_(bundle_type == "chromium" || bundle_type == "electron" || bundle_type == "webkit"),
        chromium_like_(bundle_type == "chromium" || bundle_type == "electron"),
        root_bounds_(root_bounds),
        depth_limit_(options.max_depth > 0 ? std::min(options.max_depth, kDepthCeiling) : kDepthCeiling) {}

  // Expands a node that is already in the tree with its information read;
  // every return leaves it there as a leaf.
  void Build(TreeNode& node, int depth, geom::Rect clip) {
    if (c_.Done()) return;
    ++stats_.nodes_visited;
    stats_.max_depth_seen = std::max<std::int64_t>(stats_.max_depth_seen, depth);
    // With a limit of 50, nodes on level 50 are still expanded; their children join the tree on
    // level 51 and stop here as leaves.
    if (depth > depth_limit_) {
      ++stats_.max_depth_hits;
      return;
    }
    const ElementInfo& info = node.info();
    if (IsNonInteractiveRole(info.role)) {
      ++stats_.skipped_non_interactive;
      return;
    }
    if (info.is_hidden || !info.is_visible) return;
    // The root is walked whatever its own rectangle: the rule prunes what
    // lies below it.
    if (web_ && depth > 1 && !info.Rect().Overlaps(root_bounds_)) {
      ++stats_.out_of_bounds_skipped;
      return;
    }
    const bool interactive = IsInteractiveRole(info.role);
    if (interactive && !IsExpandableInteractiveRole(info.role)) {
      ++stats_.stopped_at_leaf;
      return;
    }
    auto children = node.element().Children(info.role);
    if (!children) {
      ++stats_.children_errors;
      return;
    }
    if (children->empty()) {
      ++stats_.no_children;
      return;
    }
    // A control is opened only for a popup among its children.
    if (interactive && !HasPopupChild(*children)) {
      ++stats_.stopped_at_leaf;
      return;
    }
    BuildChildren(node, std::move(*children), depth, clip);
  }

 private:
  static bool HasPopupChild(const std::vector<Element>& children) {
    for (const Element& child : children) {
      // A role that cannot be read counts as no popup.
      auto role = child.Attribute("AXRole");
      if (role && IsPopupChildRole(*role)) return true;
    }
    return false;
  }

  // Works in two passes: all children are read and filtered first, then the accepted ones become
  // nodes and are expanded in turn. Rejected handles are therefore released before the walk goes
  // deeper.
  void BuildChildren(TreeNode& node, std::vector<Element> children, int depth, geom::Rect clip) {
    std::vector<std::pair<Element, ElementInfo>> accepted;
    accepted.reserve(children.size());
    for (Element& child : children) {
      if (c_.Done()) return;  // accepted and unread children are released here
      auto info = child.Info();
      if (!info) {
        ++stats_.child_errors;
        child.Release();
        continue;
      }
      if (!ShouldInclude(*info, clip)) {
        ++stats_.filtered_out;
        child.Release();
        continue;
      }
      accepted.emplace_back(std::move(child), std::move(*info));
    }
    node.children_.clear();
    node.children_.reserve(accepted.size());
    for (auto& [element, info] : accepted) {
      // No room is reserved for grandchildren, as most nodes may stay leaves; an expanded node
      // reserves its exact count in its own call.
      TreeNodePtr child = NodePool::Get().Take(std::move(element), std::move(info), &node, 0);
      // Refers to the node itself and not to the pointer, so it stays valid when the pointer moves
      // into the vector.
      TreeNode& added = *child;
      node.children_.push_back(std::move(child));
      const geom::Rect rect = added.info().Rect();
      // A scroll area can only narrow the clip. One spanning y 100 to 300 under a clip that ends
      // at 200 leaves 100 to 200 for its children; one without area passes the clip on unchanged.
      const geom::Rect child_clip =
          added.info().role == "AXScrollArea" && !rect.Empty() ? rect.Intersect(clip) : clip;
      Build(added, depth + 1, child_clip);
    }
    ++stats_.sequential_batches;
  }

  bool ShouldInclude(const ElementInfo& info, geom::Rect clip) const {
    const geom::Rect rect = info.Rect();
    // Elements without area skip this test. Interactive ones are then refused, while others may
    // enter as containers.
    if (!rect.Empty() && !rect.Overlaps(clip)) return false;
    const bool interactive = IsInteractiveRole(info.role);
    if (rect.Empty() && interactive) return false;
    if (chromium_like_ && !rect.Empty() && !interactive) {
      // Widened before subtracting, so extreme coordinates cannot overflow.
      const std::int64_t width = std::int64_t{rect.max.x} - rect.min.x;
      const std::int64_t height = std::int64_t{rect.max.y} - rect.min.y;
      if (width < 10 || height < 10) return false;
      // Overlap alone is not enough here. With a clip ending at x 100, an element from 90 to 120
      // has its centre at 105 and is dropped; one from 90 to 110 has it at 100 and stays, as the
      // edges count as inside.
      const std::int64_t cx = rect.min.x + width / 2, cy = rect.min.y + height / 2;
      if (cx < clip.min.x || cx > clip.max.x || cy < clip.min.y || cy > clip.max.y) return false;
    }
    return !options_.filter || options_.filter(info);
  }

  const ctx::Context& c_;
  const TreeOptions& options_;
  TreeStats& stats_;
  const bool web_;
  const bool chromium_like_;
  const geom::Rect root_bounds_;
  const int depth_limit_;
};

TreeOptions DefaultTreeOptions(logging::LoggerPtr logger) {
  TreeOptions options;
  options.logger = std::move(logger);
  return options;
}

Result<TreeNodePtr> BuildTree(const ctx::Context& c, const Element& root, const TreeOptions& options) {
  const logging::LoggerPtr logger = logging::OrDiscard(options.logger);
  // Checked before the root, so a cancelled call with an empty root reports the cancellation.
  if (c.Done()) {
    return derrors::Fail(derrors::Error(derrors::kContextCanceled, "operation canceled before tree build", c.Err()));
  }
  if (!root) {
    logger->Debug("BuildTree called with nil root element");
    return derrors::Failf(derrors::kAccessibilityFailed, "root element is nil");
  }
  auto info = root.Info();
  if (!info) return derrors::Fail(info.error());
  auto handle = root.Clone();
  if (!handle) return derrors::Fail(handle.error());

  TreeStats stats;
  const auto start = std::chrono::steady_clock::now();
  const geom::Rect own = info->Rect();
  // An empty rectangle would make every child with area fail the overlap test, so the active
  // screen stands in for it. A menu bar gets the screen too, since its own rectangle would cut off
  // what lies outside the bar.
  const geom::Rect root_bounds =
      own.Empty() || info->role == "AXMenuBar" ? platform::darwin::ActiveScreenBounds() : own;
  const std::string bundle_id = root.BundleIdentifier();
  const std::string bundle_type = bundle_id.empty() ? std::string() : DetectBundleType(bundle_id);

  TreeNodePtr tree = NodePool::Get().Take(std::move(*handle), std::move(*info), nullptr, 8);
  // Build reports nothing, so cancellation is found by asking the context again. A context that
  // ends just after the last node discards the tree too.
  Walker(c, options, stats, bundle_type, root_bounds).Build(*tree, 1, root_bounds);
  if (c.Done()) {
    tree.reset();
    return derrors::Fail(derrors::Error(derrors::kContextCanceled, "tree build canceled mid-traversal", c.Err()));
  }
  // Children must come first, because a node's text is put together from their finished texts.
  WalkTreePostOrder(*tree, AccumulateSearchText);

  if (logger->Enabled(logging::Level::kDebug)) {
    logger->Debug("Built accessibility tree",
                  logging::Duration("elapsed", std::chrono::steady_clock::now() - start),
                  logging::String("root_role", tree->info().role), logging::Int("pid", tree->info().pid),
                  logging::String("bundle_id", bundle_id), logging::String("bundle_type", bundle_type),
                  logging::Int("nodes_visited", stats.nodes_visited),
                  logging::Int("skipped_non_interactive", stats.skipped_non_interactive),
                  logging::Int("stopped_at_leaf", stats.stopped_at_leaf),
                  logging::Int("max_depth_hits", stats.max_depth_hits),
                  logging::Int("child_errors", stats.child_errors),
                  logging::Int("filtered_out", stats.filtered_out),
                  logging::Int("no_children", stats.no_children),
                  logging::Int("children_errors", stats.children_errors),
                  logging::Int("sequential_batches", stats.sequential_batches),
                  logging::Int("out_of_bounds_skipped", stats.out_of_bounds_skipped),
                  logging::Int("max_depth_seen", stats.max_depth_seen));
  }
  return tree;
}

std::vector<TreeNode*> FindClickableElements(TreeNode& node, const RoleSet* roles,
                                             const ax::SettingsSource& settings, bool ignore) {
  std::vector<TreeNode*> found;
  WalkTree(node, [&](TreeNode& n) {
    const geom::Rect rect = n.info().Rect();
    // Tested first, so IsClickable is not called for elements without width or height.
    if (rect.min.x != rect.max.x && rect.min.y != rect.max.y &&
        n.element().IsClickable(&n.info(), roles, settings, ignore)) {
      found.push_back(&n);
    }
    // The walk goes on below every node, so a clickable child of a clickable parent is found as
    // well.
    return true;
  });
  return found;
}

std::vector<TreeNodePtr> ReleaseTreeExcept(TreeNodePtr root, std::span<TreeNode* const> keep) {
  if (!root) return {};
  // The pointers serve only as addresses to look up, so one that is not in this tree is never
  // followed.
  const std::unordered_set<TreeNode*> wanted(keep.begin(), keep.end());
  std::unordered_map<TreeNode*, TreeNodePtr> kept;
  // First take every kept node out of its parent, so that letting go of the
  // rest cannot reach it.
  std::vector<TreeNode*> pending{root.get()};
  while (!pending.empty()) {
    TreeNode* n = pending.back();
    pending.pop_back();
    for (TreeNodePtr& child : n->children_) {
      if (!child) continue;
      // Queued before the move below empties the child pointer. Kept nodes are searched too, so a
      // kept node under another kept one is also detached.
      pending.push_back(child.get());
      if (wanted.contains(child.get())) {
        TreeNode* raw = child.get();
        kept.emplace(raw, std::move(child));
      }
    }
  }
  if (wanted.contains(root.get())) {
    TreeNode* raw = root.get();
    kept.emplace(raw, std::move(root));
  }
  // Does nothing when the root was kept; its unwanted descendants then go when its children are
  // cleared below.
  root.reset();
  std::vector<TreeNodePtr> out;
  out.reserve(kept.size());
  for (TreeNode* p : keep) {
    auto it = kept.find(p);
    if (it == kept.end()) continue;
    TreeNodePtr node = std::move(it->second);
    // Erasing makes a repeated pointer find nothing: asking for A, B, A returns A, B.
    kept.erase(it);
    // Lets go of the descendants nobody asked for; the kept ones have already been moved out.
    node->children_.clear();
    node->parent_ = nullptr;
    out.push_back(std::move(node));
  }
  return out;
}

void WalkTree(TreeNode& node, const std::function<bool(TreeNode&)>& fn) {
  // Recursion follows the depth of the tree, and child pointers are followed unchecked, so none
  // may be empty.
  if (!fn(node)) return;
  for (const TreeNodePtr& child : node.children()) WalkTree(*child, fn);
}

void WalkTreePostOrder(TreeNode& node, const std::function<void(TreeNode&)>& fn) {
  for (const TreeNodePtr& child : node.children()) WalkTreePostOrder(*child, fn);
  fn(node);
}

}  // namespace mivo::accessibility::darwin
