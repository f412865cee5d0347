/*
 * Turns JSON text into terminal output, either re-indented as JSON or laid out as labelled lines
 * for the status and health views. The two views parse the reply's data, then read its members
 * with type checks, so a missing or mistyped member does not throw; they share the block that
 * describes the platform profile. Lines go to the stream as they are produced, so an error from a
 * view can follow text that is already written. No state is kept between calls.
 */
#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>

#include "internal/cli/cliutil/cliutil.hpp"

namespace mivo::cliutil {
namespace {

using Json = nlohmann::json;

// An empty optional means the text is not JSON. The text "null" is valid and gives a value that
// holds JSON null, so callers must test both the optional and the type.
std::optional<Json> ParseJSON(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::string Dump(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }

// A member as a string; "" when missing or not a string.
std::string StringMember(const Json& object, std::string_view key) {
  // On a value that is not an object, find returns end(), so this also yields "".
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool IsNonEmptyObject(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_object() && !it->empty();
}

std::string ProfileLabel(std::string_view name) {
  if (name == "keyboard_capture") return "Keyboard";
  // The code below touches label[0] and begin() + 1, which need at least one character.
  if (name.empty()) return "";
  std::string label(name);
  label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
  std::replace(label.begin() + 1, label.end(), '_', ' ');
  return label;
}

// Joins the "_backend" and "_build_mode" members of one name. For keyboard_capture with "cgevent"
// and "native" the result is "Keyboard: cgevent (native)"; with only one of the two present the
// brackets go, as in "Overlay: cgo". An empty result tells the caller to print no line.
std::string ProfileBackendLine(const std::string& name, const Json& profile) {
  const std::string backend = StringMember(profile, name + "_backend");
  const std::string mode = StringMember(profile, name + "_build_mode");
  if (backend.empty() && mode.empty()) return "";
  std::string line = ProfileLabel(name) + ": ";
  if (backend.empty()) return line + mode;
  if (mode.empty()) return line + backend;
  return line + backend + " (" + mode + ")";
}

void PrintProfile(std::ostream& out, const Json& data) {
  if (!IsNonEmptyObject(data, "profile")) return;
  // Indexing a const object needs an existing key, which the check above guarantees.
  const Json& profile = data["profile"];
  if (auto p = StringMember(profile, "primary_modifier"); !p.empty()) out << "  Primary:  " << p << '\n';
  if (auto d = StringMember(profile, "display_server"); !d.empty()) out << "  Display:  " << d << '\n';
  for (const char* name : {"accessibility", "hotkeys", "keyboard_capture", "overlay", "notifications"}) {
    if (auto line = ProfileBackendLine(name, profile); !line.empty()) out << "  " << line << '\n';
  }
}

// "ok" counts as a prefix, so "ok (layers)" passes, but the other words must match exactly. A
// platform name is healthy for capability.platform alone; elsewhere "darwin" would get a cross.
bool IsHealthyHealthStatus(std::string_view name, std::string_view status) {
  if (status.starts_with("ok") || status == "supported" || status == "headless") return true;
  return name == "capability.platform" && (status == "linux" || status == "darwin" || status == "windows");
}

derrors::Status Unhealthy() { return derrors::Fail(derrors::Error::Plain("unhealthy components detected")); }

}  // namespace

derrors::Status PrintJSON(std::ostream& out, std::string_view json, KeyOrder order) {
  try {
    // ordered_json keeps members in the order they were parsed, whereas the plain json type sorts
    // them by key. In both branches parsing and dumping finish before the text is inserted, so a
    // parse error leaves no partial JSON on the stream.
    if (order == KeyOrder::kAsGiven) {
      out << nlohmann::ordered_json::parse(json.begin(), json.end())
                 .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
          << '\n';
    } else {
      out << Dump(Json::parse(json.begin(), json.end())) << '\n';
    }
  } catch (const nlohmann::json::exception& e) {
    return derrors::Fail(derrors::Wrap(derrors::Error::Plain(e.what()), derrors::kSerializationFailed,
                                       "failed to marshal command output"));
  }
  return {};
}

derrors::Status PrintStatus(std::ostream& out, const std::optional<std::string>& data) {
  out << "Mivo Status:\n";
  // Absent data is parsed as null and so ends in the non-object branch, which prints "null" under
  // the heading.
  std::optional<Json> parsed = ParseJSON(data.value_or("null"));
  if (!parsed) {
    return derrors::Fail(derrors::Wrap(derrors::Error::Plain("invalid JSON in status data"),
                                       derrors::kSerializationFailed, "failed to marshal status data"));
  }
  const Json& d = *parsed;
  if (!d.is_object()) {
    std::string text = Dump(d);
    std::string indented;
    // Two spaces follow each line break, so the first line stays at the margin: [1,2] gives "[",
    // then its items four spaces in, then "]" two spaces in.
    for (char ch : text) {
      indented += ch;
      if (ch == '\n') indented += "  ";
    }
    out << indented << '\n';
    return {};
  }
  // Only a real boolean prints this line; a missing value is not taken for "stopped".
  if (auto it = d.find("enabled"); it != d.end() && it->is_boolean()) {
    out << "  Status: " << (it->get<bool>() ? "running" : "stopped") << '\n';
  }
  if (auto it = d.find("mode"); it != d.end() && it->is_string()) out << "  Mode: " << it->get<std::string>() << '\n';
  if (auto it = d.find("config"); it != d.end() && it->is_string()) {
    out << "  Config: " << it->get<std::string>() << '\n';
  }
  if (IsNonEmptyObject(d, "capabilities")) out << "  Platform: " << StringMember(d["capabilities"], "platform") << '\n';
  PrintProfile(out, d);
  const std::pair<const char*, const char*> flags[] = {{"Scroll inverted", "scroll_inverted"},
                                                       {"Screen share hidden", "hidden_for_screen_share"},
                                                       {"Cursor follows selection", "cursor_follow_selection"}};
  for (const auto& [label, key] : flags) {
    if (auto it = d.find(key); it != d.end() && it->is_boolean()) {
      out << "  " << label << ": " << (it->get<bool>() ? "yes" : "no") << '\n';
    }
  }
  return {};
}

derrors::Status PrintHealth(std::ostream& out, const ipc::Response& response) {
  std::optional<Json> parsed = ParseJSON(response.data.value_or("null"));
  // Without an object there is nothing to lay out, so the success flag alone decides the text and
  // the result, and the "Daemon status" heading is left out.
  if (!parsed || !parsed->is_object()) {
    if (response.success) {
      out << "✅ All systems operational\n";
      return {};
    }
    out << "  ⚠️  Health check returned errors";
    if (!response.message.empty()) out << ": " << response.message << " (code: " << response.code << ")";
    out << '\n';
    return Unhealthy();
  }
  const Json& d = *parsed;
  out << "Daemon status:\n";
  const std::pair<const char*, const char*> heads[] = {
      {"  Version:  ", "version"}, {"  Config:   ", "config"}, {"  Mode:     ", "mode"}};
  // Empty values are skipped here, unlike in PrintStatus, where an empty mode still prints its
  // label.
  for (const auto& [label, key] : heads) {
    if (auto v = StringMember(d, key); !v.empty()) out << label << v << '\n';
  }
  // Stands in for missing capabilities so the lookups below need no extra check. It must live as
  // long as caps, which is a reference to it or into the parsed data.
  const Json empty = Json::object();
  auto caps_it = d.find("capabilities");
  const Json& caps = caps_it != d.end() && caps_it->is_object() ? *caps_it : empty;
  if (auto p = StringMember(caps, "platform"); !p.empty()) out << "  Platform: " << p << '\n';
  PrintProfile(out, d);
  const std::pair<const char*, const char*> details[] = {{"  Overlay backend: ", "overlay_detail"},
                                                         {"  Dark Mode: ", "dark_mode_detection_detail"},
                                                         {"  Notifications: ", "notifications_detail"},
                                                         {"  Focused app: ", "process_detail"}};
  for (const auto& [label, key] : details) {
    if (auto v = StringMember(caps, key); !v.empty()) out << label << v << '\n';
  }
  out << '\n';

  auto comps = d.find("components");
  if (comps == d.end() || !comps->is_object()) {
    if (response.success) {
      out << "  ✅ All systems operational\n";
      return {};
    }
    out << "  ⚠️  Health check returned errors\n";
    return Unhealthy();
  }
  out << (response.success ? "  ✅ All components healthy\n" : "  ⚠️  Some components are unhealthy\n") << '\n';
  // The column is as wide as the longest name but at least 24. This also keeps width - name.size()
  // below from wrapping around, as both are unsigned.
  std::size_t width = 24;
  for (const auto& [name, value] : comps->items()) width = std::max(width, name.size());
  // nlohmann::json keeps object members in ascending key order.
  for (const auto& [name, value] : comps->items()) {
    // A component whose value is not a string counts as "ok" and gets a check mark.
    const std::string status = value.is_string() ? value.get<std::string>() : "ok";
    out << (IsHealthyHealthStatus(name, status) ? "  ✅ " : "  ❌ ") << name << std::string(width - name.size(), ' ')
        << ' ' << status << '\n';
  }
  // The whole report is printed before the failure is returned, and a cross on a component does
  // not by itself cause one.
  if (!response.success) return Unhealthy();
  return {};
}

}  // namespace mivo::cliutil
