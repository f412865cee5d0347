/*
 * Builds the JSON Schema of the configuration file by walking the field tables from
 * config::Config::Descriptor(). Object turns one record into a closed object schema and asks
 * FieldSchema about its ordinary fields; FieldSchema calls Object again for nested records, so the
 * two recurse down the tree. Render then adds the root keywords, a documentation link per
 * top-level key and the shared definitions that Ref points to. An error at any depth comes back
 * through Result and ends the rendering.
 */
#include "internal/configschema/configschema.hpp"

#include <nlohmann/json.hpp>

#include "internal/buildinfo/buildinfo.hpp"
#include "internal/config/config.hpp"
#include "internal/config/fields.hpp"

namespace mivo::configschema {
namespace {

using config::FieldDesc;
using config::FieldKind;
using config::RecordDesc;
using nlohmann::json;

// Accepts the empty string, or # with 3, 6 or 8 hex digits: #111 and #22222222 match, #1111 does
// not.
constexpr std::string_view kColorPattern = "^$|^#([A-Fa-f0-9]{3}|[A-Fa-f0-9]{6}|[A-Fa-f0-9]{8})$";
// Without the 8-digit form, so a value such as #FF465FBC is refused.
constexpr std::string_view kSolidColorPattern = "^$|^#([A-Fa-f0-9]{3}|[A-Fa-f0-9]{6})$";

// The name must be a key of the definitions written by Render, or the reference points nowhere.
json Ref(std::string_view name) { return json{{"$ref", "#/definitions/" + std::string(name)}}; }
json Type(std::string_view type) { return json{{"type", type}}; }
json ArrayOf(json items) { return json{{"type", "array"}, {"items", std::move(items)}}; }
json MapOf(json values) { return json{{"type", "object"}, {"additionalProperties", std::move(values)}}; }

// Accepts the bare value or an object keyed by platform. oneOf demands exactly one match, which
// holds because the callers pass string and array schemas that no object satisfies.
json PerPlatform(const json& value) {
  json platforms = json::object();
  for (std::string_view os : {config::kDarwin, config::kLinux, config::kWindows}) platforms[std::string(os)] = value;
  return json{{"oneOf", json::array({value, json{{"type", "object"},
                                                  {"properties", std::move(platforms)},
                                                  {"additionalProperties", false}}})}};
}

// Declared early because FieldSchema and Object call each other. A record that contained itself
// would recurse without end.
derrors::Result<json> Object(const RecordDesc& desc);

derrors::Result<json> FieldSchema(const FieldDesc& f) {
  switch (f.kind) {
    case FieldKind::kBool:
    case FieldKind::kOptionalBool: return Type("boolean");
    case FieldKind::kInt:
    case FieldKind::kOptionalInt: return Type("integer");
    case FieldKind::kFloat: return Type("number");
    case FieldKind::kString:
    case FieldKind::kOptionalString: return Type("string");
    case FieldKind::kStringList:
    case FieldKind::kOptionalStringList: return ArrayOf(Type("string"));
    case FieldKind::kColor: return Ref("color");
    case FieldKind::kSteps: return Ref("steps");
    case FieldKind::kStepMap: return MapOf(Ref("steps"));
    case FieldKind::kStringMap: return MapOf(Type("string"));
    case FieldKind::kPlatformString:
    case FieldKind::kPrimaryModifier: return PerPlatform(Type("string"));
    case FieldKind::kPlatformStringList: return PerPlatform(ArrayOf(Type("string")));
    case FieldKind::kRecord: return Object(*f.record);
    case FieldKind::kRecordList: {
      auto item = Object(*f.record);
      if (!item) return item;
      return ArrayOf(std::move(*item));
    }
    case FieldKind::kRecordMap: {
      auto value = Object(*f.record);
      if (!value) return value;
      return MapOf(std::move(*value));
    }
  }
  // Reached by a kind that has no case above, so a new FieldKind needs its own case before a field
  // may use it.
  return derrors::Failf(derrors::kInternal, "config type %s has kind %s, which the schema cannot describe", f.json_name,
                        config::KindName(f.kind));
}

derrors::Result<json> Object(const RecordDesc& desc) {
  const bool palette = desc.type == config::TypeTagOf<config::ThemePalette>();
  json properties = json::object();
  for (const FieldDesc& f : desc.fields) {
    if (f.toml_key.empty()) continue;
    if (f.read_by_loader) {
      // Hotkey tables are read by hand: any key, each bound to steps.
      if (f.toml_key == "hotkeys") properties["hotkeys"] = MapOf(Ref("steps"));
      continue;
    }
    // Palette fields become solid colours whatever their kind says, so FieldSchema is not asked.
    if (palette) {
      properties[f.toml_key] = Ref("solid_color");
      continue;
    }
    auto schema = FieldSchema(f);
    if (!schema) {
      // Each level puts its record and field name in front of the cause, so the error text spells
      // the path from the root down to the field.
      return derrors::Fail(derrors::Wrapf(schema.error(), derrors::kInternal, "%s.%s", desc.name, f.json_name));
    }
    properties[f.toml_key] = std::move(*schema);
  }
  return json{{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
}

std::string ReferenceAddress() { return buildinfo::DocsURL("", "docs/reference/configuration.md"); }

}  // namespace

std::string URL(std::string_view version) { return buildinfo::RawURL(version, "schemas/config.schema.json"); }

derrors::Result<std::string> Render() {
  auto root = Object(config::Config::Descriptor());
  if (!root) return derrors::Fail(root.error());
  const std::string reference = ReferenceAddress();
  // Only top-level properties get a link. The anchor is normally the key itself, so hints ends in
  // #hints; app_configs is the one exception.
  for (auto& [key, property] : (*root)["properties"].items()) {
    const std::string anchor = key == "app_configs" ? "per-app-global-hotkey-overrides" : key;
    property["description"] = "See " + reference + "#" + anchor;
  }
  (*root)["$schema"] = "http://json-schema.org/draft-07/schema#";
  (*root)["$id"] = URL("");
  (*root)["title"] = "Mivo configuration";
  // Shared by the plain form and by both halves of the light/dark pair. Nothing is marked as
  // required, so a pair may name just one half.
  const json color_string{{"type", "string"}, {"pattern", kColorPattern}};
  (*root)["definitions"] = json{
      {"color", json{{"oneOf", json::array({color_string, json{{"type", "object"},
                                                              {"properties", {{"light", color_string},
                                                                              {"dark", color_string}}},
                                                              {"additionalProperties", false}}})}}},
      {"solid_color", json{{"type", "string"}, {"pattern", kSolidColorPattern}}},
      {"steps", json{{"anyOf", json::array({Type("string"), ArrayOf(Type("string"))})}}},
  };
  try {
    // dump throws on text that is not valid UTF-8; the catch turns that into an error value, since
    // callers expect errors to be returned.
    return root->dump(2) + "\n";
  } catch (const json::exception& e) {
    return derrors::Fail(derrors::Wrap(derrors::Error::Plain(e.what()), derrors::kInternal, "marshal the config schema"));
  }
}

}  // namespace mivo::configschema
