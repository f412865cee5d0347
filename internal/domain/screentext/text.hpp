// Package screentext: the text that vim mode edits, laid out from the words
// that screen recognition found. Every byte of the laid-out text keeps the
// screen rectangle it stands for, so the engine's positions map to pixels and
// back. A Text is immutable once built: a screen read makes a new one with
// New, an engine change a new one with Text::Edit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/geom/geom.hpp"
#include "sorn/vim/host.hpp"

namespace mivo::screentext {

// The three-byte placeholder an icon word lays out as (U+25A1).
inline constexpr std::string_view kIconText = "\u25A1";

// One recognised word, the input of New.
struct Word {
  // Recognised characters; runs of white space inside are laid out as one
  // space.
  std::string text;
  geom::Rect bounds;
  // One rectangle per grapheme cluster of text when known, else empty.
  std::vector<geom::Rect> boxes;
  // Colour behind the word: 8-bit channels in bits 0-7, 8-15, 16-23; 0 means
  // no colour was measured.
  uint32_t background = 0;
  // Recognised text line the word came from, from 1; 0 for none (icons).
  int line = 0;
  // Distance from the top (bottom) edge to a separating line above (below);
  // 0 or less means none.
  int border_above = 0;
  int border_below = 0;
  // The word stands for a picture; its text is then kIconText.
  bool icon = false;
};

// One node of the container tree, and in Containers() one laid-out block.
struct Container {
  geom::Rect bounds;  // union of the node's word bounds
  int64_t start = 0;  // first byte of the node's text
  int64_t end = 0;    // one past its last byte
  int parent = -1;    // index in Tree() of the parent, -1 for the root
  int node = 0;       // index of this node in Tree()
  bool operator==(const Container&) const = default;
};

// A byte range [start, end).
struct Range {
  int64_t start = 0;
  int64_t end = 0;
  bool operator==(const Range&) const = default;
};

class Text;
using TextPtr = std::shared_ptr<const Text>;

// Lays the words out as one text: containers in reading order separated by a
// blank line, each container as indented lines, one space between words.
// Blank words and words with empty bounds are dropped. Never fails.
TextPtr New(const std::vector<Word>& words);

// The extended grapheme clusters of text, in order.
std::vector<std::string> Characters(std::string_view text);

// The laid-out screen text: the engine's text plus a box for every byte, the
// container blocks and tree, and the icon placeholders. Reading is safe from
// any number of threads.
class Text final : public sorn::vim::Text,
                   public sorn::vim::Chunker,
                   public sorn::vim::SliceAppender {
 public:
  // An empty text: one line, no boxes, no containers, cell width 1.
  Text();

  // --- the engine's text questions ---
  int64_t Len() const override { return static_cast<int64_t>(s_.size()); }
  // -1 for a negative pos; the last line for any pos at or past its start.
  int64_t LineOf(int64_t pos) const override;
  // Out-of-range lines are clamped to the first or last line.
  int64_t LineStart(int64_t line) const override;
  int64_t Lines() const override { return static_cast<int64_t>(starts_.size()); }
  // The range is clamped into the text.
  std::string Slice(int64_t from, int64_t to) const override;
  void Chunks(int64_t from, int64_t to,
              const std::function<bool(std::string_view)>& each) const override;
  void AppendSlice(std::string& buf, int64_t from, int64_t to) const override;

  // --- accessors ---
  const std::string& String() const { return s_; }
  int CellWidth() const { return cell_ > 0 ? cell_ : 1; }
  // The bounds of every word, in layout order.
  const std::vector<geom::Rect>& Words() const { return words_; }
  // The leaf containers (blocks) in reading order.
  const std::vector<Container>& Containers() const { return containers_; }
  // Every node of the container tree, the root first.
  const std::vector<Container>& Tree() const { return tree_; }
  const std::vector<int64_t>& IconStarts() const { return icon_starts_; }
  // Whether the byte at pos belongs to an icon placeholder.
  bool IsIcon(int64_t pos) const {
    return pos >= 0 && pos < static_cast<int64_t>(icons_.size()) && icons_[pos];
  }

  // --- positions and boxes ---
  // The box of the byte at pos, or none outside the text.
  std::optional<geom::Rect> Box(int64_t pos) const;
  // The box of pos clamped into the text; the zero rectangle when the text
  // has no boxes.
  geom::Rect boxAt(int64_t pos) const;
  // The centre of the clamped box; none when the text has no boxes.
  std::optional<geom::Point> Point(int64_t pos) const;
  // The position whose box lies nearest p (lowest offset on ties, never a
  // "\n"); 0 when no byte qualifies.
  int64_t Nearest(geom::Point p) const;
  // Nearest over the container's range only; its start when nothing there
  // qualifies.
  int64_t NearestIn(const Container& c, geom::Point p) const;
  // The index in Containers() of the first container holding pos.
  std::optional<int> ContainerAt(int64_t pos) const;
  // The n-th icon placeholder start strictly after pos (before it when
  // backward); n below 1 counts as 1.
  std::optional<int64_t> IconAfter(int64_t pos, int n, bool backward) const;
  // The smallest tree range strictly containing [from, to); with around, a
  // range extends over the blank line up to the next block. The container
  // text objects answer with it.
  std::optional<Range> enclosing(int64_t from, int64_t to, bool around) const;
  // The container next to Containers()[index] in a direction: "w" and "W"
  // step through reading order (wrapping), "h", "j", "k", "l" move across
  // the tree's siblings, climbing while nothing lies that way.
  std::optional<Container> neighbor(int index, std::string_view direction) const;

  // A new text with the engine's edits applied (sorted, non-overlapping,
  // positions of this text; broken lists are clamped, never trusted).
  // Inserted bytes take the box of the byte at their edit point; the result
  // has no containers until the screen is read again.
  TextPtr Edit(const std::vector<sorn::vim::Edit>& edits) const;

  // --- the application's own view of the text ---
  // The text the application holds for [from, to): gaps between words as
  // wide as they are in cells, icons dropped, trailing blanks removed.
  std::string AppText(int64_t from, int64_t to) const;
  // The number of characters the application holds for [from, to).
  int64_t AppChars(int64_t from, int64_t to) const;
  // The line's first application character when pos lies in the
  // indentation, else pos.
  int64_t AppStart(int64_t pos) const;
  // Whether pos lies in the indentation of its line.
  bool leading(int64_t pos) const;
  // The spaces the application holds for the run of layout spaces that
  // starts at first and stops before limit.
  int64_t appSpaces(int64_t first, int64_t limit) const;

 private:
  friend class Builder;
  friend TextPtr New(const std::vector<Word>& words);

  std::optional<int> toward(int node, const std::vector<int>& candidates,
                            std::string_view direction) const;
  bool layoutSpace(int64_t pos) const { return s_[pos] == ' ' && !IsIcon(pos); }

  std::string s_;
  std::vector<int64_t> starts_;
  std::vector<geom::Rect> boxes_;
  std::vector<geom::Rect> words_;
  std::vector<Container> containers_;
  std::vector<Container> tree_;
  std::vector<bool> icons_;  // empty when the text has no icons
  std::vector<int64_t> icon_starts_;
  int cell_ = 1;
};

}  // namespace mivo::screentext
