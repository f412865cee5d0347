// Random key sequences over random texts, with the engine's invariants
// checked after every key: edits handed to the host ascending and inside the
// text, every cursor inside the text and, in normal mode, on a grapheme start.
// Shared by the libFuzzer target and the fixed-seed test.
#ifndef SORN_VIM_FUZZ_KEYFUZZ_HPP_
#define SORN_VIM_FUZZ_KEYFUZZ_HPP_

#include <cstddef>
#include <cstdint>
#include <string>

namespace sorn::vim::fuzz {

// The keys a byte can stand for. kPlain holds single keys of every mode;
// kMulticursor adds whole commands that place, walk and drop multicursors,
// so that the rare sequences reach them often.
enum class Keyset { kPlain, kMulticursor };

// Decodes data into a text, a view layout and keys, feeds the keys and
// answers the first broken invariant ("" when none).
std::string RunKeys(const uint8_t* data, std::size_t size, Keyset keys = Keyset::kPlain);

// Describes the case data decodes to (text and keys), for failure reports.
std::string Describe(const uint8_t* data, std::size_t size, Keyset keys = Keyset::kPlain);

}  // namespace sorn::vim::fuzz

#endif  // SORN_VIM_FUZZ_KEYFUZZ_HPP_
