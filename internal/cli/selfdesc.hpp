// Text forms of the describe manifest (private to the command line).
#pragma once

#include <string>
#include <vector>

#include "internal/describe/describe.hpp"

namespace mivo::cli {

// Everything the manifest marks as doing nothing here, one text each, with
// its kind in parentheses and ": note" when it has a note.
std::vector<std::string> Unavailable(const describe::DescribeData& d);
// The summary `mivo describe` prints.
std::string FormatDescription(const describe::DescribeData& d);

}  // namespace mivo::cli
