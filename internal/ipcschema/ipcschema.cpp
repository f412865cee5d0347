/*
 * Builds a JSON Schema document by walking the field tables of the wire records. Render goes
 * through Definitions, whose entries each hold a function that calls Object for one record type.
 * Object asks Schema for the shape of each field, and Schema calls back into Object for nested
 * records, handing the strict flag down unchanged. Render then adds a reference to the
 * configuration's schema and prints the result.
 */
#include "internal/ipcschema/ipcschema.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/buildinfo/buildinfo.hpp"
#include "internal/describe/fields.hpp"
#include "internal/ipcwire/payloads.hpp"

namespace mivo::ipcschema {
namespace {

using json = nlohmann::json;  // objects keep their keys in lexical order

// Turns {"type":"boolean"} into {"anyOf":[{"type":"boolean"},{"type":"null"}]}.
json Nullable(json schema) { return json{{"anyOf", json::array({std::move(schema), json{{"type", "null"}}})}}; }

// Declared ahead because Object and Schema call each other.
template <class T>
json Schema(bool strict);

// A record: its fields in table order; a field without omitempty is
// required, and admits null when it is optional.
template <class R>
json Object(bool strict) {
  json properties = json::object();
  json required = json::array();
  ipcwire::ForEachField<R>([&](const auto& field) {
    using T = typename std::decay_t<decltype(field)>::Type;
    // The empty schema {} admits any value, which is what a raw JSON field may hold. Both branches
    // are compiled, so the C++ type of a raw field must still be one that Schema accepts.
    json property = field.Raw() ? json::object() : Schema<T>(strict);
    if (!field.OmitEmpty()) {
      required.push_back(std::string(field.key));
      // An optional with omitempty is left out when absent and never written as null, so it gets
      // no null alternative.
      if (ipcwire::IsOptional<T>::value && !field.Raw()) property = Nullable(std::move(property));
    }
    properties[std::string(field.key)] = std::move(property);
  });
  json out = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) out["required"] = std::move(required);
  // Without this key JSON Schema admits properties it does not know.
  if (strict) out["additionalProperties"] = false;
  return out;
}

template <class T>
json Schema(bool strict) {
  // Tested before the integers because std::is_integral_v is true for bool as well.
  if constexpr (std::is_same_v<T, bool>) {
    return {{"type", "boolean"}};
  } else if constexpr (std::is_integral_v<T>) {
    // Neither sign nor width is expressed: a std::uint64_t gets the same schema as a std::int64_t.
    return {{"type", "integer"}};
  } else if constexpr (std::is_floating_point_v<T>) {
    return {{"type", "number"}};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return {{"type", "string"}};
  } else if constexpr (ipcwire::IsOptional<T>::value) {
    // Whether null is allowed is the holding record's decision.
    return Schema<typename T::value_type>(strict);
  } else if constexpr (ipcwire::IsVector<T>::value) {
    return {{"type", "array"}, {"items", Schema<typename T::value_type>(strict)}};
  } else if constexpr (ipcwire::IsStringMap<T>::value) {
    // The keys of a map are not known here, so the schema of its values stands under
    // additionalProperties. Strict mode therefore limits records, not the keys of a map.
    return {{"type", "object"}, {"additionalProperties", Schema<typename T::mapped_type>(strict)}};
  } else {
    // Anything else cannot be a field at all: the tables are checked when
    // they are compiled, so no record reaches here with such a type.
    static_assert(ipcwire::IsRecord<T>::value, "the schema cannot describe this wire type");
    return Object<T>(strict);
  }
}

// The record type is hidden behind a function so that definitions of different records fit in one
// list.
struct Definition {
  std::string_view name;
  std::function<json(bool strict)> schema;
  std::string_view description;
  bool nullable = false;
  bool strict = false;
};

template <class R>
std::function<json(bool)> Of() {
  return [](bool strict) { return Object<R>(strict); };
}

// Built on the first call and shared afterwards; C++ makes that initialisation happen once even
// when threads race for it.
const std::vector<Definition>& Definitions() {
  static const std::vector<Definition> definitions = {
      {"request", Of<ipcwire::Command>(), "One request, as a client sends it.", false, true},
      {"response", Of<ipcwire::Response>(), "One reply. Its data is one of the payloads below, by command."},
      {"status", Of<ipcwire::StatusData>(), "The data of status, and the status a watch snapshot carries."},
      {"query_displays", Of<ipcwire::DisplaysData>(), "The data of query-displays."},
      {"query_cursor", Of<ipcwire::CursorData>(), "The data of query-cursor."},
      {"query_window", Of<ipcwire::WindowData>(), "The data of query-window, null when no window has focus.", true},
      {"query_app", Of<ipcwire::AppData>(), "The data of query-app."},
      {"query_hints", Of<ipcwire::HintsData>(), "The data of query-hints."},
      {"action_snap", Of<ipcwire::SnapData>(), "The data of action snap."},
      {"toggle_scroll_invert", Of<ipcwire::ScrollInvertData>(), "The data of toggle-scroll-invert."},
      {"toggle_screen_share", Of<ipcwire::ScreenShareData>(), "The data of toggle-screen-share."},
      {"toggle_cursor_follow_selection", Of<ipcwire::FollowSelectionData>(),
       "The data of toggle-cursor-follow-selection."},
      {"describe", Of<describe::DescribeData>(),
       "The data of describe: every word Mivo reads, with the platforms each works on."},
      {"watch_line", Of<ipcwire::WatchLine>(), "One line of a watch stream after its reply: a snapshot or an event."},
  };
  return definitions;
}

}  // namespace

std::string URL(std::string_view version) {
  return buildinfo::RawURL(version, "schemas/ipc.schema.json");
}

derrors::Result<std::string> Render() {
  json definitions = json::object();
  for (const Definition& d : Definitions()) {
    json schema = d.schema(d.strict);
    // Wrapped before the description is set, so that the description sits beside anyOf and not
    // inside its first alternative.
    if (d.nullable) schema = Nullable(std::move(schema));
    schema["description"] = std::string(d.description);
    definitions[std::string(d.name)] = std::move(schema);
  }
  // Written by hand, not derived from a table. The relative reference resolves against $id, so it
  // names a neighbour of this schema. An entry called "config" in Definitions would be replaced
  // here.
  definitions["config"] = {
      {"$ref", "config.schema.json"},
      {"description", "The data of config with no args: the running configuration, as config.toml writes it."}};
  const json document = {
      {"$schema", "http://json-schema.org/draft-07/schema#"},
      {"$id", URL("")},
      {"title", "Mivo IPC"},
      {"description", "The shapes docs/reference/ipc.md describes. Each is a definition to $ref."},
      {"definitions", std::move(definitions)},
  };
  // dump throws when a string is not valid UTF-8; the exception becomes an error result here.
  try {
    return document.dump(2) + "\n";
  } catch (const json::exception& e) {
    return derrors::Fail(derrors::Wrap(derrors::Error::Plain(e.what()), derrors::kInternal, "marshal the IPC schema"));
  }
}

}  // namespace mivo::ipcschema
