// Package-internal pieces of building a screen text: grouping words into
// containers, the container tree and reading order, and the layout helpers.
// Groups are lists of indices into the word list they were made from.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/screentext/text.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::screentext {

using Group = std::vector<int>;

// ---- numbers ----

// a / b rounded to the nearest integer, halves away from zero; b > 0.
int64_t roundDiv(int64_t a, int64_t b);

// ---- containers ----

// Whether two background colours are within 24 in every channel.
bool similarColour(uint32_t a, uint32_t b);
// Partitions the words into container groups, ordered by the top edge of
// the group's bounds, then its left edge.
std::vector<Group> findContainers(const std::vector<Word>& words, int cell);
// Per word: whether it is a line number of a code view's gutter.
std::vector<bool> lineNumberGutter(const std::vector<Word>& words, int cell);
// For every recognised line with at least four words, the upper median of
// the gaps between neighbouring words.
std::map<int, int> lineSpacing(const std::vector<Word>& words);
// Copies of the words whose vertical extent is that of their whole line,
// grown to at least 2.5 cells.
std::vector<Word> lineTall(const std::vector<Word>& words, int cell);
// Whether two words may share a container; spacing may be null.
bool near(int cell, const std::map<int, int>* spacing, const Word& a, const Word& b);
// Whether some word lies in the vertical gap between a and b, within their
// shared columns.
bool wordBetween(const std::vector<Word>& words, const geom::Rect& a, const geom::Rect& b);
struct Triple {
  int above = 0;
  int item = 0;
  int below = 0;
  bool operator==(const Triple&) const = default;
};
// Highlighted list items: an item whose colour differs from its aligned
// neighbours above and below, to be joined with both.
std::vector<Triple> highlightedItems(const std::vector<Word>& tall, const std::vector<bool>& gutter,
                                     int cell);
// Merges every group lying mostly inside another group that surrounds it.
std::vector<Group> mergeNested(const std::vector<Word>& words, std::vector<Group> groups);
bool nested(const std::vector<Word>& words, const Group& a, const Group& b);
bool mostlyInside(const geom::Rect& r, const geom::Rect& q);
bool surrounded(const std::vector<Word>& words, const geom::Rect& r, const Group& group);
geom::Rect boundsOf(const std::vector<Word>& words, const Group& group);

// Where a candidate rectangle lies as seen from the current one.
struct Facing {
  int64_t distance = 0;
  int64_t offset = 0;
  bool ok = false;
};
Facing facing(std::string_view direction, const geom::Rect& c, const geom::Rect& k);

// ---- container tree ----

struct treeNode {
  int parent = -1;
  int group = -1;  // the leaf's group index, -1 for an inner node
  std::vector<int> children;
  geom::Rect bounds;
};

// The recursive X-Y cut over the groups' bounds, root first; empty for no
// groups.
std::vector<treeNode> buildTree(const std::vector<geom::Rect>& bounds);
// Cuts the indices into rows or columns at the wider gap; none when nothing
// separates them.
std::optional<std::vector<std::vector<int>>> cutAcross(const std::vector<int>& indices,
                                                       const std::vector<geom::Rect>& bounds);
struct Cut {
  std::optional<std::vector<std::vector<int>>> parts;
  int64_t widest = 0;
};
// Cuts along one axis (vertical = rows) at every gap of at least 60% of the
// widest.
Cut cutAlong(const std::vector<int>& indices, const std::vector<geom::Rect>& bounds, bool vertical);
std::vector<int> readingOrder(std::vector<int> indices, const std::vector<geom::Rect>& bounds);
std::vector<int> leavesInOrder(const std::vector<treeNode>& nodes);

// ---- layout ----

// The typical advance of one character in pixels: the upper median of the
// samples, at least 1.
int cellWidth(const std::vector<Word>& words);
// Groups words sorted by vertical centre into lines (indices into words).
std::vector<Group> groupLines(const std::vector<Word>& words, const Group& sorted);
bool sameLine(const std::vector<Word>& words, const Group& line, const Word& word);
// The distance between line tops, at least 1.
int linePitch(const std::vector<Word>& words, const std::vector<Group>& lines);
// One rectangle per cluster, slices proportional to display widths,
// mirrored for right-to-left text.
std::vector<geom::Rect> shares(geom::Point min, geom::Point max,
                               const std::vector<std::string>& clusters);
bool rightToLeft(std::string_view text);

}  // namespace mivo::screentext
