// The binding list and continuation hints, and taking back pending keys.
#include "sorn/vim/bindings.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "sorn/vim/keymaps.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

namespace {

// Byte-order comparison of a and b with ASCII letters folded.
int compareFolded(const std::string& a, const std::string& b) {
  // Bytes are compared as unsigned, so those above 0x7F sort after ASCII whatever the signedness
  // of char. Only A to Z are folded; other letters compare by their bytes.
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y ? -1 : 1;
  }
  // With equal beginnings the shorter one comes first: "G" sorts before "gg".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Falls back to the exact bytes when the folded forms tie, so "B" (0x42) comes before "b" (0x62)
// and two different strings never compare equal.
bool keysBefore(const std::string& a, const std::string& b) {
  int c = compareFolded(a, b);
  return c != 0 ? c < 0 : a < b;
}

// Flattens the key tables into one list. The order of the loops matters: when two tables give the
// same kind and keys, the row pushed first is kept.
std::vector<Binding> buildBindings() {
  const Tables& t = PackageTables();
  std::vector<Binding> out;
  for (const auto& [k, row] : t.motions) out.push_back({"motion", k, row.help});
  for (const auto& [k, help] : t.operators) {
    // The operator row "d" is listed as "d{motion}", so the hints can cut it at the brace and
    // treat the motion as what follows.
    out.push_back({"operator", k + "{motion}", help + ". Typed twice, it acts on the line"});
  }
  for (const auto& [name, row] : t.text_objects) {
    out.push_back({"object", "i" + name, row.inner});
    out.push_back({"object", "a" + name, row.around});
  }
  for (const auto& [k, row] : t.aliases) out.push_back({"normal", k, row.help});
  for (const auto& [k, row] : t.edit_keys) out.push_back({"normal", k, row.help});
  // These keys are parsed and written back, so the list shows them in the spelling keysText uses,
  // the one the hints are built with.
  for (const auto& [k, row] : t.normal_keys) out.push_back({"normal", keysText(Keys(k)), row.help});
  for (const auto& [k, row] : t.scroll_keys) out.push_back({"normal", k, row.help});
  for (const auto& [k, row] : t.sideways_keys) out.push_back({"normal", k, row.help});
  for (const auto& [k, to] : t.key_aliases) out.push_back({"normal", k, "does what " + to + " does"});
  const Binding extra[] = {
      {"normal", "{count}", "repeats the command that follows, or sets its n"},
      {"normal", "\"{reg}", "names the register the next command uses"},
      {"normal", "m{a-zA-Z}", "sets a mark at the cursor, A to Z a file mark that ' and ` find from any file"},
      {"normal", "q{reg}", "records keys into the register until q"},
      {"normal", "q=", "toggles multicursor follow, 1q= sets it on and 2q= off"},
      {"normal", "zq{motion}", "places a multicursor at each place the motion reaches"},
      {"normal", "@{reg}", "replays the register, n times"},
      {"visual", "@{reg}", "replays the register on each selected line, or in the selection"},
      {"normal", "<C-w>{key}", "runs a window command"},
  };
  out.insert(out.end(), std::begin(extra), std::end(extra));
  for (const auto& [k, row] : t.visual_keys) out.push_back({"visual", k, row.help});
  for (const auto& [k, row] : t.visual_ops) out.push_back({"visual", k, row.help});
  for (const auto& [k, row] : t.insert_keys) out.push_back({"insert", k, row.help});
  for (const auto& [k, row] : t.cmdline_keys) out.push_back({"command line", k, row.help});

  // The first row of a kind and keys wins.
  std::vector<Binding> unique;
  // Uniqueness is by kind and keys together, so "@{reg}" can stand once under normal and once
  // under visual.
  std::set<std::pair<std::string, std::string>> seen;
  for (Binding& b : out) {
    // The pair copies both strings before b is moved from, so the order inside this line is sound
    // only with the insert first.
    if (seen.insert({b.Kind, b.Keys}).second) unique.push_back(std::move(b));
  }
  std::stable_sort(unique.begin(), unique.end(), [](const Binding& a, const Binding& b) {
    if (a.Kind != b.Kind) return a.Kind < b.Kind;
    return keysBefore(a.Keys, b.Keys);
  });
  return unique;
}

// One possible sequence: its keys, what follows them as a placeholder, and
// its help or mapping target.
struct candidate {
  // For "zq{motion}" keys holds z and q, and following holds "{motion}". A mapping fills to and
  // leaves help empty; a built-in does the reverse.
  std::vector<Key> keys;
  std::string help;
  std::string to;
  std::string following;
};

// Every complete mapping under node, with the keys that lead to it.
void mappingsUnder(const keymap* node, std::vector<Key>& path, std::vector<candidate>& out) {
  // Walks the tree depth first with one shared path, pushed before and popped after each child, so
  // it is back to its old state on return. A null node, as for a missing map, adds nothing.
  if (!node) return;
  // A node can end one mapping and lead on to longer ones, so the walk goes on below it. The path
  // is copied here because it changes afterwards.
  if (node->end) out.push_back({path, "", keysText(node->to), ""});
  for (const auto& [k, child] : node->next) {
    path.push_back(k);
    mappingsUnder(child.get(), path, out);
    path.pop_back();
  }
}

// Groups the candidates that begin with the typed keys by the one key that would come next. With g
// typed, "gg" has one key left and fills the hint "g", while a candidate with two or more left
// only raises More on its next key.
std::vector<Hint> nextKeys(const std::vector<Key>& typed, const std::vector<candidate>& candidates) {
  std::string prefix = keysText(typed);
  std::map<std::string, Hint> hints;
  // Finds or creates the hint for a key, so a key that both completes one binding and continues
  // others ends up in a single entry.
  auto hint = [&](const std::string& key) -> Hint& {
    auto [it, fresh] = hints.try_emplace(key);
    if (fresh) {
      it->second.Key = key;
      it->second.Keys = prefix + key;
    }
    return it->second;
  };
  for (const candidate& c : candidates) {
    if (c.keys.size() < typed.size() || !std::equal(typed.begin(), typed.end(), c.keys.begin())) continue;
    std::size_t rest = c.keys.size() - typed.size();
    if (rest == 0) {
      // Everything is typed already. Only a placeholder can still follow, as "{char}" does after
      // f; without one there is nothing to suggest.
      if (c.following.empty()) continue;
      Hint& h = hint(c.following);
      if (h.Help.empty()) h.Help = c.help;
      if (h.To.empty()) h.To = c.to;
    } else if (rest == 1) {
      Hint& h = hint(keysText({c.keys.back()}));
      // The first candidate to complete a key keeps it, which is why mappings must come ahead of
      // built-ins in the list.
      if (h.Help.empty() && h.To.empty()) {
        h.Help = c.help;
        h.To = c.to;
      }
    } else {
      ++hint(keysText({c.keys[typed.size()]})).More;
    }
  }
  const RE2& placeholder = *PackageTables().placeholder;
  auto isPlaceholder = [&](const Hint& h) { return RE2::FullMatch(h.Key, placeholder); };
  std::vector<Hint> out;
  // Decided over the whole map before the loop below starts moving hints out of it. Placeholders
  // are shown only if no real key can follow.
  bool real = std::any_of(hints.begin(), hints.end(), [&](const auto& kv) { return !isPlaceholder(kv.second); });
  for (auto& [k, h] : hints) {
    if (!real || !isPlaceholder(h)) out.push_back(std::move(h));
  }
  std::sort(out.begin(), out.end(), [](const Hint& a, const Hint& b) { return keysBefore(a.Key, b.Key); });
  return out;
}

}  // namespace

std::vector<Binding> Bindings() {
  // Built on the first call rather than at program start, then kept. Callers get their own copy.
  static const std::vector<Binding> list = buildBindings();
  return list;
}

// Collects candidates from the mappings, the doubled operator, the built-ins and the host's extra
// bindings, then lets nextKeys narrow them to what was typed. Modes other than normal and visual
// give no hints, nor does a state with no key waiting.
std::vector<Hint> Machine::Hints(const std::vector<Binding>& extra) const {
  std::vector<std::string> kinds;
  if (loop_.mode == Mode::kVisual) {
    kinds = {"visual", "motion", "object", "operator"};
  } else if (loop_.mode == Mode::kNormal && !cmd_.op.empty()) {
    kinds = {"motion", "object"};
  } else if (loop_.mode == Mode::kNormal) {
    kinds = {"normal", "motion", "operator"};
  } else {
    return {};
  }

  std::vector<Key> typed;
  // Held mapping keys take precedence over a pending key. With just an operator waiting, typed
  // stays empty, so after d the hints start from the first key of a motion or object.
  if (!mapping_.held.empty()) {
    typed = mapping_.held;
  } else if (!cmd_.pending.empty()) {
    typed = {cmd_.pending};
  } else if (cmd_.op.empty()) {
    return {};
  }

  std::vector<candidate> candidates;
  std::set<std::string> seen;
  // Drops a candidate whose keys and placeholder were added before. Earlier sources therefore hide
  // later ones: local mappings, own mappings, built-ins, then host bindings.
  auto add = [&](candidate c) {
    if (seen.insert(keysText(c.keys) + c.following).second) candidates.push_back(std::move(c));
  };
  for (const Keymaps* maps : {mapping_.local.get(), mapping_.own.get()}) {
    std::vector<Key> path;
    std::vector<candidate> found;
    mappingsUnder(mapRoot(maps), path, found);
    for (candidate& c : found) add(std::move(c));
  }
  // Offers the operator's own keys again, as the second d of "dd".
  if (!cmd_.op.empty()) add({Keys(cmd_.op), "acts on the line", "", ""});

  const RE2& placeholder = *PackageTables().placeholder;
  auto consider = [&](const Binding& b) {
    if (std::find(kinds.begin(), kinds.end(), b.Kind) == kinds.end()) return;
    re2::StringPiece in(b.Keys), match;
    std::size_t cut = b.Keys.size();
    if (placeholder.Match(in, 0, in.size(), RE2::UNANCHORED, &match, 1)) {
      // The match is a view into b.Keys, so the pointer difference is the offset of the brace: 2
      // for "zq{motion}".
      cut = static_cast<std::size_t>(match.data() - b.Keys.data());
    }
    // A row such as "{count}" starts with its placeholder and has no key to offer.
    if (cut == 0) return;
    add({Keys(b.Keys.substr(0, cut)), b.Help, "", b.Keys.substr(cut)});
  };
  for (const Binding& b : Bindings()) consider(b);
  for (const Binding& b : extra) consider(b);
  return nextKeys(typed, candidates);
}

// Undoes one layer per call, innermost first: a held mapping key, then the pending key, then the
// operator with its count. With none of these left it cancels whatever remains, such as a lone
// count or register.
void Machine::Back() {
  if (!mapping_.held.empty()) {
    mapping_.held.pop_back();
    // Keeps ahead from exceeding the number of held keys now that one is gone.
    mapping_.ahead = std::min<int64_t>(mapping_.ahead, static_cast<int64_t>(mapping_.held.size()));
  } else if (!cmd_.pending.empty()) {
    cmd_.pending.clear();
  } else if (!cmd_.op.empty()) {
    cmd_.op.clear();
    cmd_.op_count = 0;
  } else {
    Cancel();
    // Cancel has already emptied shown, so the trimming below is skipped.
    return;
  }
  if (!cmd_.shown.empty()) cmd_.shown.pop_back();
}

// Clears the held keys and the whole command being typed, including count, register and shown
// keys. The mode is left as it is.
void Machine::Cancel() {
  mapping_.held.clear();
  mapping_.ahead = 0;
  cmd_.pending.clear();
  cmd_.count = 0;
  cmd_.before = 0;
  cmd_.counted = false;
  cmd_.op.clear();
  cmd_.op_count = 0;
  cmd_.reg = 0;
  cmd_.shown.clear();
  cmd_.force.clear();
}

// Matches a lower-case name in braces, such as "{char}". Hints and nextKeys dereference this
// pointer, so it must be set before either runs.
void registerPlaceholder(Tables& t) { t.placeholder = std::make_shared<const re2::RE2>("\\{[a-z-]+\\}"); }

}  // namespace sorn::vim
