/*
 * Turns single toml++ nodes into configuration values: each decoder asks the node for the kinds it
 * accepts and answers kInvalidConfig, naming the kind it found in most messages, when none fits.
 * Both DecodePerPlatform overloads run through one template, DecodePlatform, which separates a
 * plain value from a table of platforms and hands each value to the DecodePlatformValue overload
 * for the element type. InFileOrder gives that template its walk over a table. Nothing is kept
 * between calls; results go into the caller's object.
 */
#include "internal/config/tomlvalue.hpp"

#include <algorithm>

namespace mivo::config {

// The names are string literals, so the view outlives the node. With no default case, a value
// outside the listed kinds falls through to "unknown".
std::string_view TOMLTypeName(toml::node_type type) {
  switch (type) {
    case toml::node_type::none: return "nothing";
    case toml::node_type::table: return "table";
    case toml::node_type::array: return "array";
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::date: return "date";
    case toml::node_type::time: return "time";
    case toml::node_type::date_time: return "date-time";
  }
  return "unknown";
}

std::string_view TOMLTypeName(const toml::node& node) { return TOMLTypeName(node.type()); }

// toml++ iterates a table by sorted key, so the order of the file has to be rebuilt from the
// source positions of the keys. The pointers lead into the table and hold only while it lives
// unchanged.
std::vector<std::pair<const toml::key*, const toml::node*>> InFileOrder(const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  entries.reserve(table.size());
  for (auto it = table.cbegin(); it != table.cend(); ++it) {
    entries.emplace_back(&it->first, &it->second);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.first->source().begin;
    const auto& pb = b.first->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return entries;
}

Status DecodeColor(const toml::node& node, Color& color) {
  if (const auto* s = node.as_string()) {
    color.light = color.dark = s->get();
    return {};
  }
  if (const auto* table = node.as_table()) {
    // A half the table doesn't name keeps what the caller put there. Light is stored before dark
    // is checked, so a bad "dark" fails with light already replaced.
    if (const toml::node* light = table->get("light")) {
      const auto* s = light->as_string();
      if (s == nullptr) {
        return derrors::Failf(derrors::kInvalidConfig, "color 'light' must be a string, got %s",
                              TOMLTypeName(*light));
      }
      color.light = s->get();
    }
    if (const toml::node* dark = table->get("dark")) {
      const auto* s = dark->as_string();
      if (s == nullptr) {
        return derrors::Failf(derrors::kInvalidConfig, "color 'dark' must be a string, got %s",
                              TOMLTypeName(*dark));
      }
      color.dark = s->get();
    }
    return {};
  }
  return derrors::Fail(derrors::New(derrors::kInvalidConfig, "unsupported color type"));
}

Status DecodeSteps(const toml::node& node, StringOrStringArray& steps) {
  if (const auto* s = node.as_string()) {
    steps.assign(1, s->get());
    return {};
  }
  if (const auto* array = node.as_array()) {
    // Collected aside, so ["a", 3] fails at the 3 and leaves the caller's steps as they were. An
    // empty array gives an empty list.
    StringOrStringArray out;
    out.reserve(array->size());
    for (const toml::node& element : *array) {
      const auto* s = element.as_string();
      if (s == nullptr) {
        return derrors::Failf(derrors::kInvalidConfig, "expected string, got %s",
                              TOMLTypeName(element));
      }
      out.push_back(s->get());
    }
    steps = std::move(out);
    return {};
  }
  return derrors::Failf(derrors::kInvalidConfig, "cannot unmarshal %s into StringOrStringArray",
                        TOMLTypeName(node));
}

namespace {

// The unnamed pointer is never read: its type alone picks the overload, as a return type can't.
Result<std::string> DecodePlatformValue(const toml::node& node, const std::string*) {
  const auto* s = node.as_string();
  if (s == nullptr) {
    return derrors::Failf(derrors::kInvalidConfig, "must be a string, got %s", TOMLTypeName(node));
  }
  return s->get();
}

// Unlike DecodeSteps, this takes no lone string for a list of one.
Result<std::vector<std::string>> DecodePlatformValue(const toml::node& node,
                                                     const std::vector<std::string>*) {
  const auto* array = node.as_array();
  if (array == nullptr) {
    return derrors::Failf(derrors::kInvalidConfig, "must be an array of strings, got %s",
                          TOMLTypeName(node));
  }
  std::vector<std::string> out;
  out.reserve(array->size());
  for (const toml::node& element : *array) {
    const auto* s = element.as_string();
    if (s == nullptr) {
      return derrors::Failf(derrors::kInvalidConfig,
                            "must be an array of strings, got an element of %s",
                            TOMLTypeName(element));
    }
    out.push_back(s->get());
  }
  return out;
}

template <class T>
Status DecodePlatform(const toml::node& node, PerPlatform<T>& value) {
  const auto* table = node.as_table();
  if (table == nullptr) {
    auto decoded = DecodePlatformValue(node, static_cast<const T*>(nullptr));
    if (!decoded) return derrors::Fail(decoded.error());
    value.SetAll(*decoded);
    return {};
  }
  // With { linux = 1, beos = "x" } and strings expected, the error is about linux, the earlier
  // entry.
  for (const auto& [key, child] : InFileOrder(*table)) {
    auto decoded = DecodePlatformValue(*child, static_cast<const T*>(nullptr));
    if (!decoded) {
      return derrors::Failf(derrors::kInvalidConfig, "%s: %v", key->str(),
                            decoded.error().Message());
    }
    const std::string_view os = key->str();
    // Checked ahead of ForOS, so that it is called with these three names only.
    if (os != kDarwin && os != kLinux && os != kWindows) {
      return derrors::Failf(derrors::kInvalidConfig,
                            "%q is not a platform. Use darwin, linux or windows", os);
    }
    value.ForOS(os) = std::move(*decoded);
  }
  return {};
}

}  // namespace

Status DecodePerPlatform(const toml::node& node, PerPlatform<std::string>& value) {
  return DecodePlatform(node, value);
}

Status DecodePerPlatform(const toml::node& node, PerPlatform<std::vector<std::string>>& value) {
  return DecodePlatform(node, value);
}

}  // namespace mivo::config
