/*
 * Looks up field descriptors, derives JSON names and dotted paths from keys, and walks a record
 * through its descriptor table. Walk pairs each descriptor with the value it addresses, calls the
 * visitor, then recurses into nested records, going through the container operations where records
 * sit in a list or map. Nothing here keeps state between calls.
 */
#include "internal/config/fields.hpp"

#include "internal/textfmt/textfmt.hpp"

namespace mivo::config {

std::string_view KindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::kBool: return "boolean";
    case FieldKind::kInt: return "integer";
    case FieldKind::kFloat: return "float";
    case FieldKind::kString: return "string";
    case FieldKind::kStringList: return "array of strings";
    case FieldKind::kOptionalBool: return "optional boolean";
    case FieldKind::kOptionalInt: return "optional integer";
    case FieldKind::kOptionalString: return "optional string";
    case FieldKind::kOptionalStringList: return "optional array of strings";
    case FieldKind::kColor: return "color";
    case FieldKind::kSteps: return "step list";
    case FieldKind::kStepMap: return "table of step lists";
    case FieldKind::kStringMap: return "table of strings";
    case FieldKind::kPlatformString: return "per-platform string";
    case FieldKind::kPlatformStringList: return "per-platform array of strings";
    case FieldKind::kPrimaryModifier: return "per-platform modifier";
    case FieldKind::kRecord: return "table";
    case FieldKind::kRecordList: return "array of tables";
    case FieldKind::kRecordMap: return "table of tables";
  }
  // Reached only for a value outside the enum. The switch has no default, so a compiler can warn
  // when a new kind lacks a name.
  return "unknown";
}

bool IsPerPlatform(FieldKind kind) {
  return kind == FieldKind::kPlatformString || kind == FieldKind::kPlatformStringList ||
         kind == FieldKind::kPrimaryModifier;
}

const FieldDesc* RecordDesc::FindTOMLKey(std::string_view key) const {
  for (const FieldDesc& f : fields) {
    // The empty-key test keeps a search for "" from matching a field without a key, such as the
    // global hotkey bindings.
    if (!f.toml_key.empty() && f.toml_key == key) return &f;
  }
  return nullptr;
}

const FieldDesc* RecordDesc::FindJSONName(std::string_view name) const {
  for (const FieldDesc& f : fields) {
    if (f.json_name == name) return &f;
  }
  return nullptr;
}

std::string LowerCamel(std::string_view toml_key) {
  std::string out;
  out.reserve(toml_key.size());
  bool upper_next = false;
  for (char c : toml_key) {
    if (c == '_') {
      // An underscore is dropped and capitalises the letter after it, except at the start: "_a_b"
      // gives "aB".
      upper_next = !out.empty();
      continue;
    }
    if (upper_next && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    upper_next = false;
    out.push_back(c);
  }
  return out;
}

std::string JoinPath(std::string_view prefix, std::string_view key) {
  if (prefix.empty()) return std::string(key);
  if (key.empty()) return std::string(prefix);
  std::string out;
  out.reserve(prefix.size() + key.size() + 1);
  out.append(prefix).append(".").append(key);
  return out;
}

void Walk(const RecordDesc& desc, const void* record,
          const std::function<void(const WalkItem&)>& visit, std::string_view prefix) {
  for (const FieldDesc& f : desc.fields) {
    // The visitor gets a view of this local string, so it must copy the path to keep it after the
    // call.
    const std::string path = JoinPath(prefix, f.toml_key);
    const void* value = f.Address(record);
    visit(WalkItem{path, f, record, value});
    switch (f.kind) {
      case FieldKind::kRecord:
        Walk(*f.record, value, visit, path);
        break;
      case FieldKind::kRecordList: {
        // The at operation takes a mutable pointer; Walk only reads through it and hands the
        // visitor const pointers.
        void* list = const_cast<void*>(value);
        const std::size_t n = f.container->size(list);
        for (std::size_t i = 0; i < n; ++i) {
          Walk(*f.record, f.container->at(list, i), visit, textfmt::Sprintf("%s[%d]", path, i));
        }
        break;
      }
      case FieldKind::kRecordMap: {
        void* map = const_cast<void*>(value);
        // The keys come from the map being walked, so find has an entry for each one, and std::map
        // order makes the visits sorted and repeatable.
        for (const std::string& key : f.container->keys(map)) {
          Walk(*f.record, f.container->find(map, key), visit, JoinPath(path, key));
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace mivo::config
