// Label alphabets of the labelled grid: the characters a grid's labels are
// made of, and the options a caller asks a grid for. Pure functions; the
// configuration uses them to resolve and check its label sets.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace mivo::grid {

// The main alphabet used when the configured one has fewer than two distinct
// characters: A to Z without O.
inline constexpr std::string_view kDefaultCharacters = "abcdefghijklmnpqrstuvwxyz";

// What a caller asks of a grid.
struct Options {
  std::string characters;    // main alphabet: its characters open every label
  std::string row_labels;    // row alphabet inside a region; empty: the main one
  std::string col_labels;    // column alphabet inside a region; empty: the main one
  int max_label_length = 0;  // normalised to 2..4 (0 means 4)
  double display_scale = 1;  // pixels per point; normalised to at least 1
};

// 0 -> 4, below 2 -> 2, above 4 -> 4.
int NormalizeMaxLabelLength(int max_label_length);
// Below 1 (or not a number) -> 1.
double NormalizeDisplayScale(double display_scale);

// The text upper-cased code point by code point (simple case mapping, never
// expanding one character into several), then each character's first
// occurrence, in order. Blanks and punctuation count; bytes that are not
// valid UTF-8 read as U+FFFD.
std::u32string DistinctKeys(std::string_view text);

// The UTF-8 text of a list of code points.
std::string EncodeUTF8(std::u32string_view chars);
// The text upper-cased code point by code point (simple case mapping).
std::string ToUpperUTF8(std::string_view text);

// The labels a configuration effectively uses: (row labels, column labels).
// Each non-empty set comes back upper-cased (not de-duplicated); an empty one
// is replaced by the resolved main alphabet.
std::pair<std::string, std::string> ResolveLabels(std::string_view characters,
                                                  std::string_view row_labels,
                                                  std::string_view col_labels);

}  // namespace mivo::grid
