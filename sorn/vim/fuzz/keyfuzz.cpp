/*
 * Turns a byte string into a starting text, a view layout and a list of keys, feeds the keys to a
 * machine one at a time and checks the state after each. CheckingHost stands between the machine
 * and the text: it refuses malformed or oversized edits and remembers the first malformed list.
 * RunKeys returns the first broken rule, or an empty string. Describe decodes the same bytes
 * through the same function, so its report matches the run only when it gets the same key set.
 */
#include "sorn/vim/fuzz/keyfuzz.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "sorn/vim/columns.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/testing/host.hpp"

namespace sorn::vim::fuzz {

namespace {

// Bytes choose entries by remainder, so adding or reordering entries changes what an existing
// input decodes to. The same holds for the key tables below.
constexpr std::string_view kPieces[] = {
    "a", "b", "x", "1", " ", "  ", "\t", "\n", "\n\n", "(", ")", "{", "}", "\"", ".", ",", "-",
    "foo", "bar baz", "\xC3\xA9", "\xE4\xB8\xAD", "e\xCC\x81", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\r\n",
};

constexpr std::string_view kKeys[] = {
    "h", "j", "k", "l", "w", "b", "e", "W", "B", "E", "g", "G", "0", "$", "^", "f", "t", "F", "T", ";", ",",
    "%", "(", ")", "{", "}", "[", "]", "d", "c", "y", "p", "P", "x", "X", "D", "C", "S", "Y", "s", "u",
    "<C-r>", "U", ".", "q", "a", "@", "\"", "1", "2", "3", "9", "0", "m", "'", "`", "<Esc>", "i", "I",
    "o", "O", "A", "R", "z", "Z", "r", "~", "J", ">", "<", "=", "!", "<CR>", "<BS>", "<Del>", "H", "M",
    "L", "|", "_", "-", "+", "n", "N", "*", "#", "/", "?", ":", "&", "v", "V", "<C-v>", "Q", "<C-n>",
    "<C-o>", "<C-i>", "<C-a>", "<C-x>", "<C-d>", "<C-u>", "<C-e>", "<C-y>", "<C-f>", "<C-b>", "<C-w>",
    "<C-t>", "<C-k>", "<Tab>", " ", "\xC3\xA9", "\xE4\xB8\xAD", "s", "%", "<Left>", "<Right>", "<Up>",
    "<Down>", "<Home>", "<End>", "<C-End>", "<C-c>", "e\xCC\x81",
};

// Commands around multicursors, each fed as its keys, mixed with editing
// keys so that the cursors move through changing text.
constexpr std::string_view kMulticursorKeys[] = {
    "zqw", "zqj", "zqn", "zq*", "zqiw", "zq$", "Q", "1Q", "2Q", "gQ", "]C", "[C", "2]C", "<C-n>",
    "<C-n><C-n>", "viw<C-n>", "vj<C-n>", "Vj", "VjQ", "<C-v>jQ", ":select a<CR>", ":%select b<CR>",
    ":s/a/\xC3\xA9/g<CR>", "ix<Esc>", "a\xE4\xB8\xAD<Esc>", "A<C-w><Esc>", "dw", "x", "X", "~", "p",
    "P", "u", "<C-r>", ".", "cwyy<Esc>", "o<Esc>", "J", "h", "l", "j", "k", "w", "b", "e", "$", "0",
    "f ", "*", "n", "N", ">>", "<<", "v", "V", "<C-v>", "<Esc>", "<C-c>", "I<Tab><Esc>", "rz",
    "R\xC3\xA9<Esc>", "gv", "y", "d", "c", "2", "\xC3\xA9", "e\xCC\x81", "<BS>", "<Del>", "<CR>",
    "qa", "q", "@a", "<C-o>", "<C-a>", "gJ", "ddp", "yyP",
};

// A host whose view wraps, indents continuation rows, draws virtual text and
// scrolls sideways as the case asks, and which records the first edit list
// that is out of order or leaves the text.
class CheckingHost : public testing::Host {
 public:
  static constexpr int64_t kMaxText = 16 << 10;

  // Unpacks one byte, with some bits shared between settings. For 149, the low two bits are not
  // zero, so the width is 3 + 5 = 8; the height is 1 + 5 = 6, the hang 1, word wrap is off and the
  // side value is 7. When the low two bits are zero the width is unlimited.
  CheckingHost(std::string text, uint8_t layout) : testing::Host(std::move(text), 0) {
    width_ = (layout & 3) == 0 ? std::numeric_limits<int64_t>::max() : 3 + (layout & 15);
    lines_ = 1 + ((layout >> 2) & 7);
    hang_ = (layout >> 4) & 3;
    word_wrap_ = layout & 64;
    side_ = (layout & 128) ? 7 : 0;
  }

  Error Apply(const std::vector<Edit>& edits, const std::string& label) override {
    int64_t at = 0;
    int64_t len = GetText()->Len();
    for (const Edit& e : edits) {
      // Offsets refer to the text before any edit. An edit may start where the previous one ended,
      // but not earlier.
      if (e.start < at || e.end < e.start || e.end > GetText()->Len()) {
        if (broken.empty()) broken = "edits out of order, overlapping or outside the text (" + label + ")";
        return Error::New("bad edits");
      }
      at = e.end;
      // Replacing two bytes with five adds 3, so len ends as the size the text would have.
      len += static_cast<int64_t>(e.text.size()) - (e.end - e.start);
    }
    // Counts multiply texts quickly. Past a size this host refuses, which
    // keeps runs short (it copies the text on every edit) and exercises the
    // engine's handling of a refusal.
    if (len > kMaxText) return Error::New("text too large for the test host");
    return testing::Host::Apply(edits, label);
  }
  View Viewport() override { return {top(), lines_, width_}; }
  int64_t Hang(int64_t) override { return hang_; }
  bool WordWrap() override { return word_wrap_; }
  SidewaysView Sideways() override { return {left_, side_}; }
  void SetLeft(int64_t column) override { left_ = column; }
  std::vector<Inline> Shown(int64_t from, int64_t to) override {
    if (width_ == std::numeric_limits<int64_t>::max()) return {};
    // A hint at the line's start and one hiding its second byte.
    std::vector<Inline> out{{from, from, "\t>"}};
    // Added only when the second byte lies within the given span.
    if (from + 2 <= to) out.push_back({from + 1, from + 2, "\n"});
    return out;
  }

  std::string broken;

 private:
  int64_t width_;
  int64_t lines_;
  int64_t hang_;
  bool word_wrap_;
  int64_t side_;
  int64_t left_ = 0;
};

struct decoded {
  std::string text;
  uint8_t layout = 0;
  std::vector<Key> keys;
};

// The first byte sets the number of pieces (0 to 47), the next ones choose them, then comes the
// layout, and the rest are keys. With the plain set, the bytes 2, 0, 1, 5, 0 give the text "ab",
// layout 5 and the key "h". Input that runs out early leaves the remaining parts empty or zero.
decoded decode(const uint8_t* data, std::size_t size, Keyset keys) {
  decoded d;
  std::size_t i = 0;
  std::size_t pieces = size > 0 ? data[i++] % 48 : 0;
  for (std::size_t n = 0; n < pieces && i < size; ++n) d.text += kPieces[data[i++] % std::size(kPieces)];
  if (i < size) d.layout = data[i++];
  for (; i < size; ++i) {
    if (keys == Keyset::kPlain) {
      d.keys.emplace_back(kKeys[data[i] % std::size(kKeys)]);
      continue;
    }
    // One byte can add several keys here: "vj<C-n>" becomes v, j and <C-n>.
    for (Key& k : Keys(kMulticursorKeys[data[i] % std::size(kMulticursorKeys)])) d.keys.push_back(std::move(k));
  }
  return d;
}

// Whether a character (grapheme cluster) of pos's line starts at pos.
bool graphemeStart(const Text& t, int64_t pos) {
  int64_t ls = LineStart(t, pos);
  int64_t le = LineEnd(t, pos);
  if (pos == ls || pos >= le) return true;
  // The first cluster start at or after pos decides. For an e with a combining accent (3 bytes)
  // followed by x, the starts are 0 and 3, so pos 1 meets 3 and fails. Inside the last cluster
  // none is met and found stays false.
  bool found = false;
  clusters(t, ls, le, [&](int64_t p, std::string_view) {
    if (p >= pos) {
      found = p == pos;
      return false;
    }
    return true;
  });
  return found;
}

// Answers how pos breaks the cursor invariants ("" when it keeps them).
std::string checkCursor(const char* which, int64_t pos, const Text& t, Mode mode) {
  if (pos < 0 || pos > t.Len()) return std::string(which) + " " + std::to_string(pos) + " outside the text";
  if (mode == Mode::kNormal && !graphemeStart(t, pos)) {
    return std::string(which) + " " + std::to_string(pos) + " inside a character in normal mode";
  }
  return "";
}

// ":select" finds the query's literal occurrences.
Result<std::vector<Range>> selectLiteral(const Text& t, const std::string& query, int64_t first, int64_t last) {
  std::vector<Range> out;
  // An empty query would match at the same place forever, as the search advances by the query's
  // size.
  if (query.empty()) return out;
  std::string s = t.Slice(first, std::max(first, last));
  // Matches do not overlap: "aa" in "aaa" gives only [0, 2).
  for (std::size_t at = s.find(query); at != std::string::npos; at = s.find(query, at + query.size())) {
    int64_t start = first + static_cast<int64_t>(at);
    out.push_back({start, start + static_cast<int64_t>(query.size())});
  }
  return out;
}

}  // namespace

std::string RunKeys(const uint8_t* data, std::size_t size, Keyset keys) {
  decoded d = decode(data, size, keys);
  auto host = std::make_shared<CheckingHost>(d.text, d.layout);
  auto m = New(host);
  // These mappings make Z in normal mode and j in insert mode the start of a longer sequence, so
  // the machine can be left waiting for the next key.
  m->Map(Mode::kNormal, "Zq", "dw");
  m->Map(Mode::kInsert, "jk", "<Esc>");
  m->Selector(selectLiteral);
  for (std::size_t i = 0; i < d.keys.size(); ++i) {
    const Key& k = d.keys[i];
    m->Feed(k);
    // Timing out only at every fifth index lets other waits continue into the next key, so both
    // outcomes occur.
    if (m->Waiting() && i % 5 == 0) m->Timeout();
    std::string at = " after key " + std::to_string(i) + " (" + k + ")";
    if (!host->broken.empty()) return host->broken + at;
    TextPtr t = host->GetText();
    std::string broken = checkCursor("cursor", host->Cursor(), *t, m->GetMode());
    for (int64_t c : m->Cursors()) {
      if (!broken.empty()) break;
      broken = checkCursor("multicursor", c, *t, m->GetMode());
    }
    if (!broken.empty()) return broken + at;
  }
  return "";
}

// Newlines and tabs are escaped and a space key is written <Space>, so they stay visible; other
// bytes are copied as they are.
std::string Describe(const uint8_t* data, std::size_t size, Keyset keys) {
  decoded d = decode(data, size, keys);
  std::string s = "text ";
  for (char ch : d.text) {
    if (ch == '\n') {
      s += "\\n";
    } else if (ch == '\t') {
      s += "\\t";
    } else {
      s += ch;
    }
  }
  s += " layout " + std::to_string(d.layout) + " keys ";
  for (const Key& k : d.keys) s += k == " " ? "<Space>" : k;
  return s;
}

}  // namespace sorn::vim::fuzz
