// Package helpers of the motions: landing a position on a character and
// stepping whole lines. Engine-internal.
#ifndef SORN_VIM_MOTIONS_HPP_
#define SORN_VIM_MOTIONS_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sorn/vim/host.hpp"

namespace sorn::vim {

// The goal column, virtual columns and the last character search
// (motions.cpp).
struct motionState {
  int64_t want = 0;           // the goal column of vertical moves; the largest int after "$"
  bool want_set = false;      // want holds a goal
  std::string virtual_edit;   // the virtualedit option: "all", "onemore", "block" or off
  int64_t past = 0;           // virtual columns the cursor stands beyond its line's end
  int64_t past_at = 0;        // the line end where past applies
  std::string find;           // the keys of the last f, t, F or T ("fx")
  bool wrapped = false;       // an operator's <BS> motion crossed a line start
};

// At the end of a non-empty line (on its newline or the text's end): the
// start of the line's last character; otherwise pos.
int64_t clamp(const Text& t, int64_t pos);
// Start of the character that covers pos. A position remembered before an
// edit (a jump-list entry, a block's corner) can fall inside a character.
int64_t characterStart(const Text& t, int64_t pos);
// Start of the character that ends at pos, never before pos's line start.
int64_t lastChar(const Text& t, int64_t pos);
// Start of the line k lines below (above) pos's, clamped to the text.
int64_t down(const Text& t, int64_t pos, int64_t k);
int64_t up(const Text& t, int64_t pos, int64_t k);
// The motion table's key pattern for typed keys ("fx" gives "f{char}").
std::optional<std::string> motionOf(std::string_view keys);
// Motions after which the position left is recorded in the jump list.
bool isJump(std::string_view keys);

}  // namespace sorn::vim

#endif  // SORN_VIM_MOTIONS_HPP_
