// The small grammar shared by everything that reads steps: splitting a step
// into words, and macro calls with numbered placeholders. Pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/values.hpp"

namespace mivo::config {

// Splits a step into words at spaces (U+0020 only); single and double
// quotes group words and are dropped, and the other kind of quote inside
// them is kept. There is no escape character; an unterminated quote runs
// to the end.
std::vector<std::string> SplitStepArgs(std::string_view step);

// A recognised macro step: "macro <name> <args>...".
struct MacroCall {
  std::string name;
  std::vector<std::string> args;
};

// The call, when the step's first word is exactly "macro". The bare word
// gives a call with an empty name.
std::optional<MacroCall> ParseMacroCall(std::string_view step);

// Reports each placeholder of a step left to right: number 0 for "$$",
// otherwise the value of "$N" (N >= 1, fits 64 bits); begin and end are the
// byte offsets of the placeholder.
void EachPlaceholder(std::string_view step,
                     const std::function<void(std::int64_t number, std::size_t begin,
                                              std::size_t end)>& visit);

// The highest placeholder number used by any step; 0 for none.
std::int64_t MacroArity(const std::vector<std::string>& steps);

// The step with "$$" as "$", "$N" as argument N, and a placeholder beyond
// the arguments as nothing. Arguments are inserted unchanged.
std::string ExpandMacroStep(std::string_view step, const std::vector<std::string>& args);
std::vector<std::string> ExpandMacroSteps(const std::vector<std::string>& steps,
                                          const std::vector<std::string>& args);

}  // namespace mivo::config
