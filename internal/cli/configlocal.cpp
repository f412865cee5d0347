// The configuration backend of this build, over the configuration model's
// field tables: file search, load (TOML decoding over the platform defaults,
// unknown keys as warnings), the default file (the default configuration as
// its TOML document), the kind check of config set, and the JSON Schema.
// It stands in until the configuration loader and schema packages provide
// these services; the commands reach it only through ConfigBackend.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <toml++/toml.h>

#include "internal/buildinfo/buildinfo.hpp"
#include "internal/cli/configbackend.hpp"
#include "internal/config/config.hpp"
#include "internal/config/decode.hpp"
#include "internal/config/fields.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::cli {
namespace {

namespace fs = std::filesystem;
using config::FieldDesc;
using config::FieldKind;
using config::RecordDesc;

// Builds the default file, the schema and the check of config set from one set of field
// descriptors. Document and PutField walk a record through its descriptor and produce the TOML
// text; ObjectSchema and FieldSchema walk the same descriptors without a record; FieldAt follows a
// dotted key through them. Loading runs the other way and decodes text over a fresh set of
// platform defaults. A new FieldKind needs a case in PutField, FieldSchema and KindWord alike.
constexpr std::string_view kColorPattern = "^$|^#([A-Fa-f0-9]{3}|[A-Fa-f0-9]{6}|[A-Fa-f0-9]{8})$";
// Lacks the eight-digit form of the pattern above: #FF000000 matches kColorPattern but not this
// one, while #FFF matches both.
constexpr std::string_view kSolidColorPattern = "^$|^#([A-Fa-f0-9]{3}|[A-Fa-f0-9]{6})$";

derrors::Result<std::string> HomeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return derrors::Fail(derrors::Error::Plain("$HOME is not defined"));
  return std::string(home);
}

derrors::Result<std::string> DefaultConfigDir() {
  // XDG_CONFIG_HOME wins, and HOME is then not needed at all. With XDG_CONFIG_HOME=/x the
  // directory is /x/mivo; without it and with HOME=/h it is /h/.config/mivo. Both are normalised
  // as text, so FindConfigFile can compare them as strings.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    return (fs::path(xdg) / "mivo").lexically_normal().string();
  }
  auto home = HomeDir();
  if (!home) return derrors::Fail(home.error());
  return (fs::path(*home) / ".config" / "mivo").lexically_normal().string();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// --- The document: the configuration as a TOML tree keyed by TOML keys. ---

toml::array StringArray(const std::vector<std::string>& list) {
  toml::array a;
  for (const auto& s : list) a.push_back(s);
  return a;
}

void PutColor(toml::table& t, const std::string& key, const config::Color& c) {
  if (c.IsSameForBothThemes()) {
    t.insert_or_assign(key, c.light);
  } else {
    t.insert_or_assign(key, toml::table{{"light", c.light}, {"dark", c.dark}});
  }
}

template <class T>
void PutPerPlatform(toml::table& t, const std::string& key, const config::PerPlatform<T>& v) {
  auto node = [](const T& x) {
    if constexpr (std::is_same_v<T, std::string>) {
      return toml::value<std::string>(x);
    } else {
      return StringArray(x);
    }
  };
  // One shared value stands for all platforms; a single difference makes the table with all three
  // names appear.
  if (v.darwin == v.linux && v.linux == v.windows) {
    t.insert_or_assign(key, node(v.darwin));
  } else {
    t.insert_or_assign(key, toml::table{{"darwin", node(v.darwin)}, {"linux", node(v.linux)}, {"windows", node(v.windows)}});
  }
}

toml::table Document(const RecordDesc& desc, const void* record);

toml::table StepTable(const config::StepMap& map) {
  toml::table t;
  for (const auto& [k, v] : map) t.insert_or_assign(k, StringArray(v));
  return t;
}

// The kind decides which C++ type Ref reads at the owner's address, so each case has to name the
// type the field really has; the compiler cannot check it through the void pointer.
void PutField(toml::table& t, const FieldDesc& f, const void* owner) {
  const std::string& key = f.toml_key;
  switch (f.kind) {
    case FieldKind::kBool: t.insert_or_assign(key, f.Ref<bool>(owner)); break;
    case FieldKind::kInt: t.insert_or_assign(key, f.Ref<std::int64_t>(owner)); break;
    case FieldKind::kFloat: t.insert_or_assign(key, f.Ref<double>(owner)); break;
    case FieldKind::kString: t.insert_or_assign(key, f.Ref<std::string>(owner)); break;
    case FieldKind::kStringList: t.insert_or_assign(key, StringArray(f.Ref<std::vector<std::string>>(owner))); break;
    case FieldKind::kOptionalBool:
      // TOML has no null, so an unset optional is left out of the table, and the same holds for
      // the optional kinds below.
      if (const auto& v = f.Ref<std::optional<bool>>(owner)) t.insert_or_assign(key, *v);
      break;
    case FieldKind::kOptionalInt:
      if (const auto& v = f.Ref<std::optional<std::int64_t>>(owner)) t.insert_or_assign(key, *v);
      break;
    case FieldKind::kOptionalString:
      if (const auto& v = f.Ref<std::optional<std::string>>(owner)) t.insert_or_assign(key, *v);
      break;
    case FieldKind::kOptionalStringList:
      if (const auto& v = f.Ref<std::optional<std::vector<std::string>>>(owner)) t.insert_or_assign(key, StringArray(*v));
      break;
    case FieldKind::kColor: PutColor(t, key, f.Ref<config::Color>(owner)); break;
    case FieldKind::kSteps: t.insert_or_assign(key, StringArray(f.Ref<config::StringOrStringArray>(owner))); break;
    case FieldKind::kStepMap: t.insert_or_assign(key, StepTable(f.Ref<config::StepMap>(owner))); break;
    case FieldKind::kStringMap: {
      toml::table m;
      for (const auto& [k, v] : f.Ref<std::map<std::string, std::string>>(owner)) m.insert_or_assign(k, v);
      t.insert_or_assign(key, std::move(m));
      break;
    }
    case FieldKind::kPlatformString: PutPerPlatform(t, key, f.Ref<config::PerPlatform<std::string>>(owner)); break;
    case FieldKind::kPlatformStringList:
      PutPerPlatform(t, key, f.Ref<config::PerPlatform<std::vector<std::string>>>(owner));
      break;
    case FieldKind::kPrimaryModifier:
      PutPerPlatform<std::string>(t, key, f.Ref<config::PrimaryModifierConfig>(owner));
      break;
    case FieldKind::kRecord: t.insert_or_assign(key, Document(*f.record, f.Address(owner))); break;
    case FieldKind::kRecordList: {
      toml::array a;
      // The container functions take a non-const pointer. The const is cast away only to pass it;
      // this code just asks for the size and the elements.
      void* list = const_cast<void*>(f.Address(owner));
      for (std::size_t i = 0; i < f.container->size(list); ++i) a.push_back(Document(*f.record, f.container->at(list, i)));
      t.insert_or_assign(key, std::move(a));
      break;
    }
    case FieldKind::kRecordMap: {
      toml::table m;
      void* map = const_cast<void*>(f.Address(owner));
      for (const auto& k : f.container->keys(map)) m.insert_or_assign(k, Document(*f.record, f.container->find(map, k)));
      t.insert_or_assign(key, std::move(m));
      break;
    }
  }
}

// Recurses through PutField for nested records. The record pointer has to point at an object of
// the type desc describes. toml++ keeps a table's keys sorted, so the text comes out in key order,
// not in the order of desc.fields.
toml::table Document(const RecordDesc& desc, const void* record) {
  toml::table t;
  for (const FieldDesc& f : desc.fields) {
    if (f.read_by_loader) {
      // The hotkey tables: the root's bindings sit in [hotkeys] directly.
      if (f.kind == FieldKind::kRecord) {
        const void* inner = f.Address(record);
        // The wrapper record's first field has to be its step map: it is read as one without a
        // look at its kind, and its entries move up into [hotkeys] with no level between.
        const FieldDesc& bindings = f.record->fields.front();
        t.insert_or_assign("hotkeys", StepTable(bindings.Ref<config::StepMap>(inner)));
      } else if (f.kind == FieldKind::kStepMap) {
        t.insert_or_assign("hotkeys", StepTable(f.Ref<config::StepMap>(record)));
      }
      continue;
    }
    if (f.toml_key.empty()) continue;
    PutField(t, f, record);
  }
  return t;
}

std::string DefaultFileText() {
  // These are the same defaults LoadWithValidation decodes over, so a line deleted from the file
  // falls back to the value it showed.
  config::Config defaults = config::PlatformDefaultConfig();
  std::ostringstream text;
  text << "# Mivo configuration.\n"
       << "#\n"
       << "# Every option is listed at its default. Change what you need and delete the rest, or keep\n"
       << "# it as a reference. Reference: " << buildinfo::DocsURL(buildinfo::Version(), "docs/reference/configuration.md")
       << "\n"
       << "# Check a file with `mivo config validate`.\n\n"
       << Document(config::Config::Descriptor(), &defaults) << '\n';
  return text.str();
}

// --- The JSON Schema, from the same field tables. ---

using Json = nlohmann::json;

// The name has to be one of the definitions RenderSchema adds; with any other the reference would
// point at nothing.
Json Ref(std::string_view name) { return Json{{"$ref", "#/definitions/" + std::string(name)}}; }

Json Steps() { return Ref("steps"); }

Json StringList() { return Json{{"type", "array"}, {"items", {{"type", "string"}}}}; }

Json PerPlatformSchema(const Json& value) {
  // nlohmann reads a brace list as an object only if every element is a pair that starts with a
  // string. The list after oneOf is not like that, so it becomes the array of alternatives: the
  // plain value, or a table of platforms in which each name may be missing.
  return Json{{"oneOf",
               {value,
                {{"type", "object"},
                 {"properties", {{"darwin", value}, {"linux", value}, {"windows", value}}},
                 {"additionalProperties", false}}}}};
}

Json HotkeysSchema() { return Json{{"type", "object"}, {"additionalProperties", Steps()}}; }

Json ObjectSchema(const RecordDesc& desc);

Json FieldSchema(const RecordDesc& owner, const FieldDesc& f) {
  // Tested by record name before the kind, so every field of this record gets the stricter colour
  // pattern, whatever its kind.
  if (owner.name == "ThemePalette") return Ref("solid_color");
  switch (f.kind) {
    case FieldKind::kBool:
    case FieldKind::kOptionalBool: return Json{{"type", "boolean"}};
    case FieldKind::kInt:
    case FieldKind::kOptionalInt: return Json{{"type", "integer"}};
    case FieldKind::kFloat: return Json{{"type", "number"}};
    case FieldKind::kString:
    case FieldKind::kOptionalString: return Json{{"type", "string"}};
    case FieldKind::kStringList:
    case FieldKind::kOptionalStringList: return StringList();
    case FieldKind::kColor: return Ref("color");
    case FieldKind::kSteps: return Steps();
    case FieldKind::kStepMap: return Json{{"type", "object"}, {"additionalProperties", Steps()}};
    case FieldKind::kStringMap: return Json{{"type", "object"}, {"additionalProperties", {{"type", "string"}}}};
    case FieldKind::kPlatformString:
    case FieldKind::kPrimaryModifier: return PerPlatformSchema(Json{{"type", "string"}});
    case FieldKind::kPlatformStringList: return PerPlatformSchema(StringList());
    case FieldKind::kRecord: return ObjectSchema(*f.record);
    case FieldKind::kRecordList: return Json{{"type", "array"}, {"items", ObjectSchema(*f.record)}};
    case FieldKind::kRecordMap: return Json{{"type", "object"}, {"additionalProperties", ObjectSchema(*f.record)}};
  }
  return Json::object();
}

// Applies the same skip and hotkeys rules as Document, so the schema knows the keys the default
// file can hold. additionalProperties is false, so a schema check refuses an unknown key where
// LoadWithValidation only warns.
Json ObjectSchema(const RecordDesc& desc) {
  Json props = Json::object();
  for (const FieldDesc& f : desc.fields) {
    if (f.read_by_loader) {
      props["hotkeys"] = HotkeysSchema();
      continue;
    }
    if (f.toml_key.empty()) continue;
    props[f.toml_key] = FieldSchema(desc, f);
  }
  return Json{{"type", "object"}, {"properties", props}, {"additionalProperties", false}};
}

// --- Dotted keys. ---

// The field at a dotted path, walking records and record maps; null when
// the path names no field.
const FieldDesc* FieldAt(std::string_view key) {
  // desc is the record the next part is looked up in, found the last field matched. hints.enabled
  // finds hints in the root, moves desc to its record, and finds enabled there, which is the
  // result.
  const RecordDesc* desc = &config::Config::Descriptor();
  const FieldDesc* found = nullptr;
  std::size_t start = 0;
  bool map_entry = false;
  // The bound includes key.size() so that a trailing dot is still seen: for "hints." start becomes
  // 6, the length, the part is empty, and the answer is null. An empty key ends the same way.
  while (start <= key.size()) {
    std::size_t dot = key.find('.', start);
    std::string_view part = key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (desc == nullptr || part.empty()) return nullptr;
    if (map_entry) {
      map_entry = false;  // the entry's name; its fields follow
    } else {
      found = desc->FindTOMLKey(part);
      if (found == nullptr) return nullptr;
      desc = found->record;
      map_entry = found->kind == FieldKind::kRecordMap;
    }
    if (dot == std::string_view::npos) break;
    // Only records and record maps have fields below them; a path that goes on after a plain
    // value, such as hints.enabled.x, names nothing.
    if (found->kind != FieldKind::kRecord && found->kind != FieldKind::kRecordMap) return nullptr;
    start = dot + 1;
  }
  return map_entry ? nullptr : found;
}

// The words reach the user through ConfigFieldType and are also compared in
// ValidateConfigSetField, so rewording boolean, integer, float or object here switches a check off
// there without an error.
std::string KindWord(const FieldDesc& f) {
  switch (f.kind) {
    case FieldKind::kBool:
    case FieldKind::kOptionalBool: return "boolean";
    case FieldKind::kInt:
    case FieldKind::kOptionalInt: return "integer";
    case FieldKind::kFloat: return "float";
    case FieldKind::kString:
    case FieldKind::kOptionalString:
    case FieldKind::kPlatformString:
    case FieldKind::kPrimaryModifier: return "string";
    case FieldKind::kStringList:
    case FieldKind::kOptionalStringList:
    case FieldKind::kSteps:
    case FieldKind::kPlatformStringList:
    case FieldKind::kRecordList: return "array";
    case FieldKind::kStepMap:
    case FieldKind::kStringMap:
    case FieldKind::kRecord:
    case FieldKind::kRecordMap: return "object";
    case FieldKind::kColor: return "color (#RGB/#RRGGBB/#AARRGGBB or JSON object)";
  }
  return textfmt::Sprintf("unknown (%s)", config::KindName(f.kind));
}

class ModelBackend final : public ConfigBackend {
 public:
  derrors::Result<std::string> DefaultConfigPath() const override {
    auto dir = DefaultConfigDir();
    if (!dir) {
      return derrors::Fail(
          derrors::Wrap(dir.error(), derrors::kConfigIOFailed, "failed to determine config directory"));
    }
    return (fs::path(*dir) / "config.toml").string();
  }

  // The first match wins. With XDG_CONFIG_HOME=/x and HOME=/h the order is /x/mivo/config.toml,
  // /h/.config/mivo/config.toml, /h/.mivo.toml, then mivo.toml and config.toml in the working
  // directory. Without HOME its two entries drop out.
  std::string FindConfigFile() const override {
    std::vector<std::string> candidates;
    if (auto dir = DefaultConfigDir()) candidates.push_back((fs::path(*dir) / "config.toml").string());
    if (auto home = HomeDir()) {
      const std::string home_dir = (fs::path(*home) / ".config" / "mivo").lexically_normal().string();
      // Without XDG_CONFIG_HOME both directories are the same, and the test keeps the file from
      // being listed twice.
      if (auto dir = DefaultConfigDir(); !dir || *dir != home_dir) candidates.push_back(home_dir + "/config.toml");
      candidates.push_back((fs::path(*home) / ".mivo.toml").string());
    }
    candidates.push_back("mivo.toml");
    candidates.push_back("config.toml");
    for (const auto& c : candidates) {
      if (Exists(c)) return c;
    }
    return "";
  }

  LoadResult LoadWithValidation(const std::string& given) const override {
    LoadResult result;
    result.config_path = given.empty() ? FindConfigFile() : given;
    // Finding no file is no error: the result goes back with an empty path and no
    // validation_error, and the caller tells the cases apart by the path.
    if (result.config_path.empty()) return result;
    std::ifstream in(result.config_path, std::ios::binary);
    if (!in) {
      result.validation_error = derrors::Wrap(
          derrors::Error::Plain(textfmt::Sprintf("open %s: %s", result.config_path, std::strerror(errno))),
          derrors::kConfigIOFailed, "failed to read config file");
      return result;
    }
    std::ostringstream text;
    text << in.rdbuf();
    config::Config cfg = config::PlatformDefaultConfig();
    auto unknown = config::DecodeTOML(text.str(), cfg);
    if (!unknown) {
      result.validation_error = unknown.error();
      return result;
    }
    for (const auto& k : *unknown) {
      result.warnings.push_back(
          textfmt::Sprintf("unknown configuration key %q (line %d): it is ignored", k.Dotted(), k.line));
    }
    return result;
  }

  derrors::Status WriteDefaultConfig(const std::string& path, bool force, const std::string& url) const override {
    struct stat st;
    // A stat that fails with ENOENT means the path is free. Other failures, such as a directory
    // that may not be searched, leave that open, so they are reported even with force.
    if (::stat(path.c_str(), &st) == 0) {
      if (!force) return derrors::Failf(derrors::kInvalidInput, "config file already exists at %s", path);
    } else if (errno != ENOENT) {
      return derrors::Fail(derrors::Wrap(derrors::Error::Plain(std::strerror(errno)), derrors::kConfigIOFailed,
                                         "failed to check config file"));
    }
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
      std::error_code ec;
      fs::create_directories(parent, ec);
      if (!ec) ::chmod(parent.c_str(), 0750);
      if (ec) {
        return derrors::Fail(derrors::Wrap(derrors::Error::Plain(ec.message()), derrors::kConfigIOFailed,
                                           "failed to create config directory"));
      }
    }
    // The schema line starts with #, so a TOML parser takes it as a comment; it has to go in
    // before the text of DefaultFileText to be the first line.
    std::string bytes = url.empty() ? "" : "#:schema " + url + "\n";
    bytes += DefaultFileText();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
      ::chmod(path.c_str(), 0644);
      out << bytes;
      // Pushes the buffered bytes out now, so that a full disk shows in the stream's state before
      // it is tested below; that test covers a failed open too.
      out.flush();
    }
    if (!out) {
      return derrors::Fail(derrors::Wrap(derrors::Error::Plain(std::strerror(errno)), derrors::kConfigIOFailed,
                                         "failed to write config file"));
    }
    return {};
  }

  // Checks the text against the kind of the field and changes nothing. Kinds without a test of
  // their own, such as strings and arrays, pass with any text.
  derrors::MaybeError ValidateConfigSetField(std::string_view key, std::string_view value) const override {
    const FieldDesc* f = FieldAt(key);
    if (f == nullptr) return derrors::Newf(derrors::kInvalidInput, "unknown config key %q", key);
    const std::string kind = KindWord(*f);
    // Only the exact lower-case words pass; True or 1 is refused.
    if (kind == "boolean" && value != "true" && value != "false") {
      return derrors::Newf(derrors::kInvalidInput, "invalid boolean value %q for %s", value, key);
    }
    if (kind == "integer") {
      std::int64_t n = 0;
      // from_chars stops at the first character it cannot use, so the end is compared too: 12px
      // yields 12 but ends at p and is refused. A number beyond 64 bits sets ec, and a leading +
      // or space is not accepted.
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc() || end != value.data() + value.size()) {
        return derrors::Newf(derrors::kInvalidInput, "invalid integer value %q for %s", value, key);
      }
    }
    if (kind == "float") {
      double d = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), d);
      if (ec != std::errc() || end != value.data() + value.size()) {
        return derrors::Newf(derrors::kInvalidInput, "invalid float value %q for %s", value, key);
      }
    }
    // Empty text and text that begins with { skip the hex test; the second is taken as the JSON
    // object form, whose content is not looked at here.
    if (f->kind == FieldKind::kColor && !value.empty() && value.front() != '{' && !config::IsHexColor(value)) {
      return derrors::Newf(derrors::kInvalidInput, "invalid color value %q for %s", value, key);
    }
    if (kind == "object" && f->kind == FieldKind::kRecord) {
      return derrors::Newf(derrors::kInvalidInput, "%s is a table; set one of its keys", key);
    }
    return std::nullopt;
  }

  std::string ConfigFieldType(std::string_view key) const override {
    const FieldDesc* f = FieldAt(key);
    return f == nullptr ? "unknown" : KindWord(*f);
  }

  derrors::Result<std::string> RenderSchema() const override {
    Json schema = ObjectSchema(config::Config::Descriptor());
    const std::string reference = buildinfo::DocsURL("", "docs/reference/configuration.md");
    // items() hands out references into schema, so each top-level property gets its link in place.
    // hints leads to #hints; app_configs is the one key whose anchor differs from its name.
    for (auto& [key, value] : schema["properties"].items()) {
      const std::string anchor = key == "app_configs" ? "per-app-global-hotkey-overrides" : key;
      value["description"] = "See " + reference + "#" + anchor;
    }
    schema["$schema"] = "http://json-schema.org/draft-07/schema#";
    schema["$id"] = SchemaURL("");
    schema["title"] = "Mivo configuration";
    const Json color_string = Json{{"type", "string"}, {"pattern", kColorPattern}};
    schema["definitions"] = {
        {"color",
         {{"oneOf",
           {color_string,
            {{"type", "object"},
             {"properties", {{"light", color_string}, {"dark", color_string}}},
             {"additionalProperties", false}}}}}},
        {"solid_color", {{"type", "string"}, {"pattern", kSolidColorPattern}}},
        {"steps", {{"anyOf", {{{"type", "string"}}, StringList()}}}},
    };
    try {
      // dump throws on text that is not valid UTF-8; the catch turns that into an ordinary error,
      // so callers have a single way to see failure.
      return schema.dump(2) + "\n";
    } catch (const Json::exception& e) {
      return derrors::Fail(
          derrors::Wrap(derrors::Error::Plain(e.what()), derrors::kInternal, "marshal the config schema"));
    }
  }

  std::string SchemaURL(std::string_view version) const override {
    return buildinfo::RawURL(version, "schemas/config.schema.json");
  }
};

}  // namespace

std::shared_ptr<const ConfigBackend> DefaultConfigBackend() {
  // A local static is set up once, even when several threads make the first call at the same time;
  // callers share the one instance.
  static const auto backend = std::make_shared<const ModelBackend>();
  return backend;
}

}  // namespace mivo::cli
