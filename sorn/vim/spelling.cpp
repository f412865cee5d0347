// Folded matching: patterns run over a folded form of the text (for example
// transliterated to ASCII), line by line, and every match maps back to whole
// characters of the real text.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/pattern.hpp"

namespace sorn::vim {
namespace {

// The host's answer is used only when it keeps the contract: one source
// range per folded byte, inside the line, in the line's order.
bool sound(const Folding& f, int64_t n) {
  if (f.src.size() != f.text.size()) return false;
  int64_t last = 0;
  for (const Range& r : f.src) {
    // Equal starts are allowed, since one character may fold to several bytes: "ä" written as "ae"
    // gives the range 0 to 2 twice.
    if (r.start < last || r.start > r.end || r.end > n) return false;
    last = r.start;
  }
  return true;
}

}  // namespace

// Folds one line, without its newline, and remembers the result by the line's text.
std::shared_ptr<const spelt> speller::line(std::string_view text) {
  std::string key(text);
  if (auto it = lines.find(key); it != lines.end()) return it->second;
  auto x = std::make_shared<spelt>();
  Folding f = fold ? fold(key) : Folding{key, {}};
  int64_t n = static_cast<int64_t>(key.size());
  // An empty src means that folded and real offsets are the same. An unsound answer is dropped
  // whole, so the line matches as it is.
  if (f.text == key || !sound(f, n)) {
    x->s = key;
  } else {
    x->s = std::move(f.text);
    x->src = std::move(f.src);
  }
  // The budget is checked before adding, so held may pass it by one line. Clearing does not harm
  // spellings in use, as they share ownership of their lines.
  if (held > kBudget) {
    lines.clear();
    held = 0;
  }
  held += n + static_cast<int64_t>(x->s.size()) + 16 * static_cast<int64_t>(x->src.size());
  lines.emplace(std::move(key), x);
  return x;
}

// With "é" folded to "e", "é\nb" becomes "e\nb": the second part is at 2 in the folded text and
// from 3 in the real one. A trailing newline adds an empty part, so parts is never empty, which
// at() relies on.
spelling speller::spell(const Text& t, int64_t from, int64_t to) {
  std::string real;
  appendSlice(real, t, from, to);
  spelling out;
  out.size = static_cast<int64_t>(real.size());
  std::string_view rest = real;
  int64_t offset = 0;
  while (true) {
    size_t nl = rest.find('\n');
    std::string_view text = rest.substr(0, nl);
    std::shared_ptr<const spelt> x = line(text);
    out.parts.push_back({static_cast<int64_t>(out.s.size()), offset,
                         static_cast<int64_t>(text.size()), x});
    out.s += x->s;
    if (nl == std::string_view::npos) break;
    out.s += '\n';
    offset += static_cast<int64_t>(nl) + 1;
    rest.remove_prefix(nl + 1);
  }
  return out;
}

std::pair<const part*, int64_t> spelling::at(int64_t i) const {
  auto it = std::upper_bound(parts.begin(), parts.end(), i,
                             [](int64_t v, const part& p) { return v < p.at; });
  if (it != parts.begin()) --it;
  return {&*it, i - it->at};
}

bool spelling::starts(int64_t i) const {
  if (i >= static_cast<int64_t>(s.size())) return true;
  auto [p, off] = at(i);
  const spelt& x = *p->x;
  if (off == 0 || off >= static_cast<int64_t>(x.s.size())) return true;
  if (x.src.empty()) return !unicode::IsContinuationByte(static_cast<unsigned char>(s[i]));
  // Neighbouring bytes with the same range come from one character, so no match may begin between
  // them.
  return x.src[off] != x.src[off - 1];
}

int64_t spelling::nextStart(int64_t i) const {
  int64_t n = static_cast<int64_t>(s.size());
  int64_t j = i + 1;
  while (j < n && !starts(j)) ++j;
  // From the end of the text this gives n + 1, which is what ends the loop in spelled().
  return j;
}

Range spelling::charOf(int64_t i) const {
  if (i >= static_cast<int64_t>(s.size())) return {size, size};
  auto [p, off] = at(i);
  const spelt& x = *p->x;
  // This is the newline between two parts, one byte in both texts.
  if (off >= static_cast<int64_t>(x.s.size())) return {p->from + p->n, p->from + p->n + 1};
  if (x.src.empty()) return {p->from + off, p->from + off + 1};
  return {p->from + x.src[off].start, p->from + x.src[off].end};
}

Range spelling::out(int64_t a, int64_t b) const {
  int64_t start = charOf(a).start;
  if (b <= a) return {start, start};
  // The end comes from the last matched byte, so a match is widened to whole characters: in "café"
  // folded to "cafe", 3 to 4 becomes 3 to 5.
  return {start, charOf(b - 1).end};
}

std::vector<Submatch> pattern::spelled(const spelling& sp, int nsub) const {
  std::vector<Submatch> out;
  int64_t n = static_cast<int64_t>(sp.s.size());
  int64_t off = 0;
  int64_t prev_end = -1;
  Submatch m;
  while (off <= n) {
    if (!leftmost(sp.s, off, nsub, &m)) break;
    int64_t a = m[0];
    int64_t b = m[1];
    // Matches that begin inside a character are dropped, and so is an empty match right where the
    // previous one ended.
    if (sp.starts(a) && (b > a || a != prev_end)) {
      out.push_back(m);
      prev_end = b;
      // An empty match must move on by a character, or the same one would be found again.
      off = (b > a && sp.starts(b)) ? b : sp.nextStart(b);
    } else {
      off = sp.nextStart(a);
    }
  }
  return out;
}

}  // namespace sorn::vim
