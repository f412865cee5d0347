// The describe manifest: the build's description of itself (modes, mode
// flags, actions, configuration options, hook events and hook variables),
// each word with the platforms on which it does something. A pure function
// of the build: no state, no locks, no failures. The controller answers the
// request "describe" with it and the command line prints it without a
// daemon.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/parity/parity.hpp"

namespace mivo::describe {

// One accepted value of an option or mode flag.
struct DescribeValue {
  std::string value;
  std::vector<std::string> platforms;
  bool here = false;
  std::string note;
  bool operator==(const DescribeValue&) const = default;
};

struct DescribeModeFlag {
  std::string name;
  std::string short_name;  // JSON "short"
  std::string shape;       // "presence", "value" or "list"
  std::vector<std::string> modes;
  std::string usage;
  std::vector<std::string> platforms;
  bool here = false;
  std::string note;
  std::vector<DescribeValue> values;
  bool operator==(const DescribeModeFlag&) const = default;
};

struct DescribeAction {
  std::string name;
  std::vector<std::string> modes;  // modes whose --action accepts it
  std::vector<std::string> platforms;
  bool here = false;
  std::string note;
  bool operator==(const DescribeAction&) const = default;
};

struct DescribeOption {
  std::string name;  // dotted configuration key
  std::vector<std::string> platforms;
  bool here = false;
  std::string note;
  std::vector<DescribeValue> values;
  bool operator==(const DescribeOption&) const = default;
};

struct DescribeEvent {
  std::string name;
  std::string hook;  // "on_" + name
  std::string description;
  std::vector<std::string> variables;
  std::vector<std::string> platforms;
  bool here = false;
  std::string note;
  bool operator==(const DescribeEvent&) const = default;
};

struct DescribeVariable {
  std::string name;
  std::string value;  // the variable's description
  bool operator==(const DescribeVariable&) const = default;
};

struct DescribeData {
  std::string version;
  int protocol = 1;
  std::string platform;
  std::vector<std::string> modes;
  std::vector<DescribeModeFlag> mode_flags;
  std::vector<DescribeAction> actions;
  std::vector<DescribeOption> options;
  std::vector<DescribeEvent> events;
  std::vector<DescribeVariable> variables;
  bool operator==(const DescribeData&) const = default;
};

// The manifest for a platform ("darwin", "linux", "windows").
DescribeData Build(std::string_view platform);
// The same over a given list of platform-support words.
DescribeData Build(std::string_view platform, const parity::Declaration& words);
// The manifest of this build's own platform.
DescribeData Manifest();

// The manifest as compact JSON, keys in the order of the records; every
// list is written, empty ones as [].
std::string ToJSON(const DescribeData& data);

}  // namespace mivo::describe
