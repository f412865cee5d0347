// A lexical pass over a TOML text before toml++ parses it, refusing what the
// parser would mishandle:
// - bytes beyond ASCII outside strings and comments: the parser's own check
//   of such a byte in a bare key runs into undefined behaviour in the toml++
//   release we build with;
// - key paths nested deeper than kMaxTOMLKeyDepth tables: the parser builds
//   a table per dotted key part or header part and tears the tree down
//   recursively, so a long enough key (`a.a.a…`, or `[a.a.a…]`) exhausts
//   the stack of whoever holds the parsed table.
// The depth of a key is the number of key parts on its path from the root:
// the parts of the table header it stands under, of the keys holding the
// inline tables it stands in, and its own. Arrays add none (the parser
// bounds their nesting itself). A UTF-8 byte order mark that starts the
// text is skipped, as the parser skips it; one anywhere else outside
// strings and comments is refused. A configuration file may start with
// one; a TOML text made from something else (a `config set` value placed
// after its key) never starts with the value, so a mark in a value is
// refused there. A text in UTF-16 or UTF-32 (its byte order mark, or zero
// bytes beside its first character) is refused as such at its start, rather
// than for the first byte the walk would stumble on. One walk over the
// text; any thread.
#pragma once

#include <string_view>

#include "internal/derrors/derrors.hpp"

namespace mivo::config {

// The deepest key path a configuration may hold; the parser's own bound on
// nested arrays and inline tables is the same number.
inline constexpr int kMaxTOMLKeyDepth = 256;

// INVALID_CONFIG "line %d, column %d: ..." at the first offence (the
// column counts characters), or none. A text the parser refuses for other
// reasons may pass.
derrors::MaybeError ScreenTOML(std::string_view text, int max_depth = kMaxTOMLKeyDepth);

}  // namespace mivo::config
