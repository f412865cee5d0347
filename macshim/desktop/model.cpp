/*
 * Looks things up in a State, edits its element tree and answers which element or screen belongs
 * to a point. Applications, windows and elements refer to each other by number, so each step from
 * one to the next is a lookup that may come back empty. HitTest builds on those lookups and on
 * Node::Frame. Nothing here takes a lock, and returned pointers point into the State itself, so
 * they last only as long as the entry they name.
 */
#include "macshim/desktop/model.hpp"

#include <algorithm>

namespace macshim::desktop {

// Returns a reference, so the empty answer needs a static string that outlives the call. It serves
// both a missing role and one that is not a string.
const std::string& Node::Role() const {
  static const std::string kNone;
  auto it = attributes.find("AXRole");
  if (it == attributes.end()) return kNone;
  const auto* s = it->second.As<std::string>();
  return s ? *s : kNone;
}

// Needs both attributes with the right types; a position without a size counts as no frame.
std::optional<Rect> Node::Frame() const {
  auto pos = attributes.find("AXPosition");
  auto size = attributes.find("AXSize");
  if (pos == attributes.end() || size == attributes.end()) return std::nullopt;
  const auto* p = pos->second.As<Point>();
  const auto* s = size->second.As<Size>();
  if (!p || !s) return std::nullopt;
  return Rect{p->x, p->y, s->width, s->height};
}

std::string Node::Label() const {
  if (!name.empty()) return name;
  auto it = attributes.find("AXTitle");
  if (it != attributes.end()) {
    if (const auto* s = it->second.As<std::string>(); s && !s->empty()) return *s;
  }
  return Role();
}

App* State::FindApp(pid_t pid) {
  for (App& a : apps) {
    if (a.pid == pid) return &a;
  }
  return nullptr;
}

const App* State::FindApp(pid_t pid) const { return const_cast<State*>(this)->FindApp(pid); }

const App* State::FindAppByBundle(const std::string& bundle_id) const {
  for (const App& a : apps) {
    if (a.bundle_id == bundle_id) return &a;
  }
  return nullptr;
}

Node* State::FindNode(std::uint64_t id) {
  auto it = nodes.find(id);
  return it == nodes.end() ? nullptr : &it->second;
}

const Node* State::FindNode(std::uint64_t id) const { return const_cast<State*>(this)->FindNode(id); }

// Scans in id order, so the element with the lowest id wins if a name occurs twice.
const Node* State::FindNodeByName(const std::string& name) const {
  for (const auto& [id, node] : nodes) {
    if (node.name == name) return &node;
  }
  return nullptr;
}

const Screen* State::FindScreen(std::uint32_t display_id) const {
  for (const Screen& s : screens) {
    if (s.display_id == display_id) return &s;
  }
  return nullptr;
}

const InputSource* State::SelectedSource() const {
  for (const InputSource& s : sources) {
    if (s.id == selected_source) return &s;
  }
  return nullptr;
}

// Ids start at 1, which leaves 0 free to mean no element. Children are appended in creation order,
// the order Deepest searches them in. An unknown parent still yields a node, just not linked from
// anywhere.
std::uint64_t State::AddNode(pid_t pid, std::uint64_t parent, std::map<std::string, Value> attributes) {
  const std::uint64_t id = next_node++;
  Node& n = nodes[id];
  n.id = id;
  n.pid = pid;
  n.parent = parent;
  n.attributes = std::move(attributes);
  if (Node* p = FindNode(parent)) p->children.push_back(id);
  return id;
}

void State::RemoveApp(pid_t pid) {
  std::erase_if(nodes, [&](const auto& kv) { return kv.second.pid == pid; });
  std::erase_if(windows, [&](const auto& kv) { return kv.second.owner == pid; });
  // Has to follow the removal from windows, since a number is dropped when it no longer finds its
  // window there.
  std::erase_if(window_order, [&](std::uint32_t n) { return !windows.contains(n); });
  std::erase_if(apps, [&](const App& a) { return a.pid == pid; });
}

namespace {

// The deepest element under p inside node id, or 0.
std::uint64_t Deepest(const State& state, std::uint64_t id, Point p, int depth) {
  const Node* n = state.FindNode(id);
  // The depth limit also ends the descent if children ever form a loop.
  if (!n || depth > 256) return 0;
  const auto frame = n->Frame();
  // A frame clips its whole subtree: a child reaching beyond its parent's frame is not found
  // there.
  if (frame && !frame->Contains(p)) return 0;
  for (std::uint64_t child : n->children) {
    if (std::uint64_t hit = Deepest(state, child, p, depth + 1)) return hit;
  }
  return frame ? id : 0;
}

}  // namespace

Hit HitTest(const State& state, Point p) {
  if (const App* front = state.FindApp(state.frontmost); front && front->menu_bar) {
    if (std::uint64_t hit = Deepest(state, front->menu_bar, p, 0)) return Hit{front->pid, hit, 0};
  }
  if (const App* dock = state.FindAppByBundle("com.apple.dock"); dock && dock->node) {
    const Node* root = state.FindNode(dock->node);
    // Searches below the Dock's root element, so the root itself is never the answer.
    for (std::uint64_t child : root ? root->children : std::vector<std::uint64_t>{}) {
      if (std::uint64_t hit = Deepest(state, child, p, 0)) return Hit{dock->pid, hit, 0};
    }
  }
  for (std::uint32_t number : state.window_order) {
    auto it = state.windows.find(number);
    if (it == state.windows.end() || !state.IsShown(it->second) || it->second.ignores_mouse ||
        !it->second.frame.Contains(p)) {
      continue;
    }
    const Window& w = it->second;
    // The first window that takes the point ends the search, even when no element in it does; node
    // is then 0.
    return Hit{w.owner, w.node ? Deepest(state, w.node, p, 0) : 0, w.number};
  }
  return Hit{};
}

Point ClampToScreens(const State& state, Point p) {
  Point best = p;
  double best_d = -1;
  for (const Screen& s : state.screens) {
    const Rect& f = s.frame;
    if (f.Contains(p)) return p;
    // Contains leaves out the right and bottom edges, hence the 1 taken off: on a screen 1512 wide
    // at x 0, a point at x 2000 moves to 1511.
    const Point c{std::clamp(p.x, f.x, f.x + f.width - 1), std::clamp(p.y, f.y, f.y + f.height - 1)};
    const double d = (c.x - p.x) * (c.x - p.x) + (c.y - p.y) * (c.y - p.y);
    // A negative best_d means no candidate yet. On equal distance the earlier screen stays, and
    // without screens the point comes back unchanged.
    if (best_d < 0 || d < best_d) {
      best = c;
      best_d = d;
    }
  }
  return best;
}

}  // namespace macshim::desktop
