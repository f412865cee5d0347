// Checks for the lines helper's outside input, shared by the libFuzzer
// target and the fixed-seed test: the request reader of the child and the
// answer reader of the parent must refuse or accept every byte string
// cleanly, and what they accept must write back to the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mivo::vision::fuzz {

// The build version the checks write and expect.
inline constexpr const char* kBuild = "fuzz-build";

// Runs one input; answers what went wrong, or "" when all held. The first
// byte chooses the form: a raw request, a request behind a valid magic and
// version, one behind a valid header start with a small image, or a JSON
// answer of the helper.
std::string CheckLinesInput(const std::uint8_t* data, std::size_t size);

}  // namespace mivo::vision::fuzz
