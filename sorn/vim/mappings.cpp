// Key mappings: the per-mode tries, holding keys while they may begin a
// mapping, longest-match resolution, and insert-mode type-ahead.
#include <algorithm>

#include "sorn/vim/columns.hpp"
#include "sorn/vim/keymaps.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {
namespace {

// Bytes kept on each side of the cursor before typing ahead; type-ahead is a
// few keys, whose changes (tabs, abbreviations, wrapping) stay well inside.
constexpr int64_t kAheadWindow = 64 * 1024;

// Removes the mapping of keys[i..] below node; true when node's child for
// keys[i] leads nowhere any more and was removed.
bool unmapFrom(keymap& node, const std::vector<Key>& keys, std::size_t i) {
  if (i == keys.size()) {
    node.to.clear();
    node.end = false;
    return !node.end && node.next.empty();
  }
  auto it = node.next.find(keys[i]);
  if (it == node.next.end()) return false;
  if (unmapFrom(*it->second, keys, i + 1)) node.next.erase(it);
  return !node.end && node.next.empty();
}

// Walks depth first and reports a node before its children, so "a" is listed ahead of "ab". Both
// sides are handed to fn as key text, with lhs growing by one key per level.
void eachFrom(const keymap& node, const std::string& lhs,
              const std::function<void(const std::string&, const std::string&)>& fn) {
  if (node.end) fn(lhs, keysText(node.to));
  for (const auto& [k, child] : node.next) eachFrom(*child, lhs + keysText({k}), fn);
}

// Gives null as soon as a key leaves the trie, and accepts a null start, so callers can pass
// mapRoot's answer straight in.
const keymap* follow(const keymap* node, const std::vector<Key>& keys) {
  for (const Key& k : keys) {
    if (!node) return nullptr;
    node = node->child(k);
  }
  return node;
}

}  // namespace

// ---- Keymaps ----

void Keymaps::Map(Mode mode, std::string_view lhs, std::string_view rhs) {
  std::vector<Key> keys = Keys(lhs);
  // An empty left-hand side would mark the root itself as a mapping, so it is ignored.
  if (keys.empty()) return;
  std::unique_ptr<keymap>& root = modes_[mode];
  if (!root) root = std::make_unique<keymap>();
  keymap* node = root.get();
  for (const Key& k : keys) {
    std::unique_ptr<keymap>& child = node->next[k];
    if (!child) child = std::make_unique<keymap>();
    node = child.get();
  }
  // Mapping the same keys again replaces the earlier right-hand side. Children stay, so "s" can be
  // mapped after "sd" without losing it.
  node->to = Keys(rhs);
  node->end = true;
}

void Keymaps::Unmap(Mode mode, std::string_view lhs) {
  auto it = modes_.find(mode);
  if (it == modes_.end() || !it->second) return;
  std::vector<Key> keys = Keys(lhs);
  if (keys.empty()) return;
  // The root itself is never pruned.
  keymap& root = *it->second;
  // The first key is looked up here and the recursion starts at its child with index 1, which
  // keeps the root out of the pruning.
  auto child = root.next.find(keys[0]);
  if (child == root.next.end()) return;
  if (unmapFrom(*child->second, keys, 1)) root.next.erase(child);
}

void Keymaps::Each(Mode mode, const std::function<void(const std::string&, const std::string&)>& fn) const {
  const keymap* root = Root(mode);
  if (root) eachFrom(*root, "", fn);
}

// Null when the mode has had no mapping yet. Once a root exists it stays, possibly empty, after
// its last mapping is removed.
const keymap* Keymaps::Root(Mode mode) const {
  auto it = modes_.find(mode);
  return it == modes_.end() ? nullptr : it->second.get();
}

// ---- the machine's own mappings ----

void Machine::Map(Mode mode, std::string_view lhs, std::string_view rhs) {
  // The machine's own set is created by the first Map; until then Unmap and Each do nothing.
  if (!mapping_.own) mapping_.own = std::make_shared<Keymaps>();
  mapping_.own->Map(mode, lhs, rhs);
}

void Machine::Unmap(Mode mode, std::string_view lhs) {
  if (mapping_.own) mapping_.own->Unmap(mode, lhs);
}

void Machine::Each(Mode mode, const std::function<void(const std::string&, const std::string&)>& fn) const {
  if (mapping_.own) mapping_.own->Each(mode, fn);
}

// Chooses the trie that applies to the next key, or null when that key must be taken literally:
// after a prefix such as f or g, during a confirmation, in the command line, or as the motion of a
// pending operator. Replace mode shares the insert mappings.
const keymap* Machine::mapRoot(const Keymaps* maps) const {
  if (!maps || !cmd_.pending.empty() || cmd_.wait || sub_.confirm) return nullptr;
  switch (loop_.mode) {
    case Mode::kNormal:
      return cmd_.op.empty() ? maps->Root(Mode::kNormal) : nullptr;
    case Mode::kVisual:
      return maps->Root(Mode::kVisual);
    case Mode::kInsert:
    case Mode::kReplace:
      return maps->Root(Mode::kInsert);
    case Mode::kCommandLine:
      return nullptr;
  }
  return nullptr;
}

// Tells whether a held key may be put into the text at once, to be taken back if a mapping
// completes. untype restores one window around one cursor, so block inserts and extra cursors are
// left out.
bool Machine::typesAhead(const Key& key) const {
  if (loop_.mode != Mode::kInsert || !isCharKey(key) || !mc_.cursors.empty() || ins_.block) return false;
  static constexpr std::string_view kHeld = "()[]{}\"'`";
  return !(key.size() == 1 && kHeld.find(key[0]) != std::string_view::npos);
}

// Entry point for keys that may be mapped. A complete local mapping fires at once, even if a
// longer one exists; a complete own mapping waits while longer ones remain possible. When the held
// keys can lead no further, flush resolves them.
Error Machine::press(const Key& key) {
  mapping_.held.push_back(key);
  if (const keymap* node = follow(mapRoot(mapping_.local.get()), mapping_.held)) {
    if (node->end) return flush();
    return {};
  }
  const keymap* node = follow(mapRoot(mapping_.own.get()), mapping_.held);
  if (!node || node->next.empty()) return flush();
  // Typed-ahead keys form an unbroken prefix of held: once a key is held without being typed,
  // later ones are not typed either, which would put them in the wrong order.
  if (static_cast<int64_t>(mapping_.held.size()) == mapping_.ahead + 1 && typesAhead(key)) {
    if (mapping_.ahead == 0) {
      TextPtr t = text();
      int64_t c = cursor();
      // Snapshot taken before the first typed key: cursor, text length and the bytes around the
      // cursor. untype compares against it.
      mapping_.ahead_cursor = c;
      mapping_.ahead_len = t->Len();
      mapping_.ahead_from = std::max<int64_t>(c - kAheadWindow, 0);
      mapping_.ahead_before = sliceOf(*t, mapping_.ahead_from, c + kAheadWindow);
    }
    ++mapping_.ahead;
    return feed(key);
  }
  return {};
}

// Resolves the held keys with the longest mapping that prefixes them, then presses the leftover
// keys again. Unless keys were typed ahead, held[0] is read, so at least one key must be held.
Error Machine::flush() {
  // The held state is emptied before anything runs, because the presses below start holding keys
  // afresh.
  std::vector<Key> held = std::move(mapping_.held);
  mapping_.held.clear();
  int64_t ahead = std::min<int64_t>(mapping_.ahead, static_cast<int64_t>(held.size()));
  mapping_.ahead = 0;

  std::size_t best = 0;
  const std::vector<Key>* rhs = nullptr;
  for (const Keymaps* set : {mapping_.local.get(), mapping_.own.get()}) {
    const keymap* node = mapRoot(set);
    for (std::size_t i = 0; node && i < held.size(); ++i) {
      node = node->child(held[i]);
      // The strict comparison lets the local set win a tie, while a longer own mapping still beats
      // a shorter local one.
      if (node && node->end && i + 1 > best) {
        best = i + 1;
        rhs = &node->to;
      }
    }
  }
  // rhs points into a trie the right-hand side's keys may change; copy it.
  std::vector<Key> to = rhs ? *rhs : std::vector<Key>{};

  if (ahead > 0) {
    // No mapping matched, so the typed keys stay in the text and the rest are pressed. With "jk"
    // mapped, j then x leaves j typed and presses x.
    if (best == 0) {
      for (std::size_t i = static_cast<std::size_t>(ahead); i < held.size(); ++i) {
        if (Error err = press(held[i])) return err;
      }
      return {};
    }
    // All typed keys are taken back, including those beyond the match; the loop at the end presses
    // the latter again.
    if (Error err = untype(std::vector<Key>(held.begin(), held.begin() + ahead))) return err;
  }

  Error err;
  if (best == 0) {
    // Without a match the first key goes to feed unmapped, which guarantees progress; the keys
    // after it may still begin a mapping.
    best = 1;
    err = feed(held[0]);
  } else {
    err = run(to, false);
  }
  if (err) return err;
  for (std::size_t i = best; i < held.size(); ++i) {
    if (Error e = press(held[i])) return e;
  }
  return {};
}

// Puts back the text from before the typed keys by comparing the saved window with the same window
// now, shifted at its end by the change in length. The smallest differing stretch becomes one
// edit.
Error Machine::untype(const std::vector<Key>& keys) {
  TextPtr t = text();
  int64_t len = t->Len();
  int64_t grown = len - mapping_.ahead_len;
  int64_t before_end = mapping_.ahead_from + static_cast<int64_t>(mapping_.ahead_before.size());
  std::string now = sliceOf(*t, mapping_.ahead_from, before_end + grown);
  const std::string& was = mapping_.ahead_before;
  std::size_t p = 0;
  while (p < now.size() && p < was.size() && now[p] == was[p]) ++p;
  // The common suffix may not reach into the common prefix. For "ab" turned into "jab", p is 0 and
  // s is 2, so the edit deletes bytes 0 to 1.
  std::size_t s = 0;
  while (s < now.size() - p && s < was.size() - p && now[now.size() - 1 - s] == was[was.size() - 1 - s]) ++s;
  Error err;
  if (p + s < now.size() || p + s < was.size()) {
    int64_t start = mapping_.ahead_from + static_cast<int64_t>(p);
    int64_t end = mapping_.ahead_from + static_cast<int64_t>(now.size() - s);
    err = apply({Edit{start, end, was.substr(p, was.size() - p - s)}}, ins_.label);
  }
  mapping_.ahead_before.clear();
  if (err) return err;
  setCursor(mapping_.ahead_cursor);
  // The keys also leave the list of recorded keys, so that "." does not replay them.
  std::size_t drop = std::min(keys.size(), loop_.keys.size());
  loop_.keys.resize(loop_.keys.size() - drop);
  return {};
}

}  // namespace sorn::vim
