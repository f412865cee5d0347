// The configuration as a tree keyed by TOML keys, and the small TOML writer
// shared by the override file and the default file.
#include <nlohmann/json.hpp>

#include "internal/config/loader/internal.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::loader {
namespace {

using config::FieldDesc;
using config::FieldKind;

toml::array StringArray(const std::vector<std::string>& list) {
  toml::array a;
  for (const std::string& s : list) a.push_back(s);
  return a;
}

// A colour that is equal in both themes becomes a plain string; otherwise it becomes a table with
// the keys light and dark.
void PutColor(toml::table& t, const std::string& key, const config::Color& c) {
  if (c.IsSameForBothThemes()) {
    t.insert_or_assign(key, c.light);
  } else {
    t.insert_or_assign(key, toml::table{{"light", c.light}, {"dark", c.dark}});
  }
}

// Writes a key for each of the three platforms, even where the value is empty. The element type
// decides at compile time between a string and an array.
template <class T>
void PutPlatform(toml::table& t, const std::string& key, const config::PerPlatform<T>& v) {
  toml::table out;
  for (std::string_view os : {config::kDarwin, config::kLinux, config::kWindows}) {
    if constexpr (std::is_same_v<T, std::string>) {
      out.insert_or_assign(os, v.ForOS(os));
    } else {
      out.insert_or_assign(os, StringArray(v.ForOS(os)));
    }
  }
  t.insert_or_assign(key, std::move(out));
}

toml::table StepTable(const config::StepMap& map) {
  toml::table t;
  // A binding with one step is still written as an array of one, so readers of the tree meet a
  // single shape.
  for (const auto& [k, v] : map) t.insert_or_assign(k, StringArray(v));
  return t;
}

std::string FloatText(double v) {
  // NaN and the infinities are handled first because their text has neither a point nor an "e" and
  // would otherwise gain ".0" below.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string s = textfmt::Sprintf("%v", v);
  // TOML tells floats from integers by a fraction or an exponent: "5" has to become "5.0" to be
  // read back as a float, while "1e+06" already qualifies.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

nlohmann::json ToJSON(const toml::node& node) {
  if (const auto* t = node.as_table()) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : *t) j[std::string(k.str())] = ToJSON(v);
    return j;
  }
  if (const auto* a = node.as_array()) {
    nlohmann::json j = nlohmann::json::array();
    for (const auto& v : *a) j.push_back(ToJSON(v));
    return j;
  }
  if (const auto* s = node.as_string()) return s->get();
  if (const auto* i = node.as_integer()) return i->get();
  if (const auto* f = node.as_floating_point()) return f->get();
  if (const auto* b = node.as_boolean()) return b->get();
  // Node kinds not handled above, such as dates and times, become null.
  return nullptr;
}

}  // namespace

std::string TOMLKeyText(std::string_view key) {
  // A chord such as Cmd+G is no bare key in TOML because of the plus sign, so it is quoted.
  return strutil::IsBareKey(key) ? std::string(key) : config::QuoteTOMLString(key);
}

// The owner is an untyped pointer, so f.kind has to match the member's real type: each case reads
// the memory as the type it names. Records, alone or in containers, go back through DocumentTable,
// which calls this function for their fields.
void PutFieldValue(toml::table& t, const std::string& key, const FieldDesc& f, const void* owner) {
  switch (f.kind) {
    case FieldKind::kBool: t.insert_or_assign(key, f.Ref<bool>(owner)); break;
    case FieldKind::kInt: t.insert_or_assign(key, f.Ref<std::int64_t>(owner)); break;
    case FieldKind::kFloat: t.insert_or_assign(key, f.Ref<double>(owner)); break;
    case FieldKind::kString: t.insert_or_assign(key, f.Ref<std::string>(owner)); break;
    case FieldKind::kStringList: t.insert_or_assign(key, StringArray(f.Ref<std::vector<std::string>>(owner))); break;
    case FieldKind::kOptionalBool:
      // An unset optional adds no key at all, which keeps it apart from one that is set to false;
      // the other optional kinds follow the same rule.
      if (const auto& v = f.Ref<std::optional<bool>>(owner)) t.insert_or_assign(key, *v);
      break;
    case FieldKind::kOptionalInt:
      if (const auto& v = f.Ref<std::optional<std::int64_t>>(owner)) t.insert_or_assign(key, *v);
      break;
    case FieldKind::kOptionalString:
      if (const auto& v = f.Ref<std::optional<std::string>>(owner)) t.insert_or_assign(key, *v);
      break;
    case FieldKind::kOptionalStringList:
      if (const auto& v = f.Ref<std::optional<std::vector<std::string>>>(owner)) {
        t.insert_or_assign(key, StringArray(*v));
      }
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
    case FieldKind::kPlatformString: PutPlatform(t, key, f.Ref<config::PerPlatform<std::string>>(owner)); break;
    case FieldKind::kPlatformStringList:
      PutPlatform(t, key, f.Ref<config::PerPlatform<std::vector<std::string>>>(owner));
      break;
    case FieldKind::kPrimaryModifier:
      // The explicit template argument fixes the parameter type, so the modifier record is taken
      // as a per-platform string without deduction.
      PutPlatform<std::string>(t, key, f.Ref<config::PrimaryModifierConfig>(owner));
      break;
    case FieldKind::kRecord: t.insert_or_assign(key, DocumentTable(*f.record, f.Address(owner))); break;
    case FieldKind::kRecordList: {
      toml::array a;
      // The container callbacks are handed a non-const pointer. This case uses them only to ask
      // for the size and the elements, and an empty list gives an empty array.
      void* list = const_cast<void*>(f.Address(owner));
      for (std::size_t i = 0; i < f.container->size(list); ++i) {
        a.push_back(DocumentTable(*f.record, f.container->at(list, i)));
      }
      t.insert_or_assign(key, std::move(a));
      break;
    }
    case FieldKind::kRecordMap: {
      // Keys are fetched first and each record is then found by its key, as the map's real type is
      // hidden behind the container description.
      toml::table m;
      void* map = const_cast<void*>(f.Address(owner));
      for (const std::string& k : f.container->keys(map)) {
        m.insert_or_assign(k, DocumentTable(*f.record, f.container->find(map, k)));
      }
      t.insert_or_assign(key, std::move(m));
      break;
    }
  }
}

// The record must be an object of the type that desc describes, since fields are reached through
// the descriptor alone. A field without a TOML key is left out of the tree.
toml::table DocumentTable(const config::RecordDesc& desc, const void* record) {
  toml::table t;
  for (const FieldDesc& f : desc.fields) {
    if (f.toml_key.empty()) continue;
    if (f.read_by_loader && f.kind == FieldKind::kRecord) {
      // The root's [hotkeys]: the bindings table itself.
      const void* inner = f.Address(record);
      // Relies on the bindings being the first field of that record's descriptor; placing another
      // field ahead of them would make the next line read the wrong member.
      const FieldDesc& bindings = f.record->fields.front();
      t.insert_or_assign(f.toml_key, StepTable(bindings.Ref<config::StepMap>(inner)));
      continue;
    }
    PutFieldValue(t, f.toml_key, f, record);
  }
  return t;
}

// Writes a value on one line, nested tables included: a table with a = 1 and b = [true] gives { a
// = 1, b = [true] }. Keys and strings are quoted by the same helper.
std::string TOMLValueText(const toml::node& node) {
  if (const auto* s = node.as_string()) return config::QuoteTOMLString(s->get());
  if (const auto* i = node.as_integer()) return textfmt::Sprintf("%d", i->get());
  if (const auto* f = node.as_floating_point()) return FloatText(f->get());
  if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
  if (const auto* a = node.as_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i > 0) out += ", ";
      out += TOMLValueText((*a)[i]);
    }
    return out + "]";
  }
  if (const auto* t = node.as_table()) {
    if (t->empty()) return "{}";
    std::string out = "{ ";
    bool first = true;
    for (const auto& [k, v] : *t) {
      if (!first) out += ", ";
      first = false;
      out += TOMLKeyText(k.str()) + " = " + TOMLValueText(v);
    }
    return out + " }";
  }
  // Reached by node kinds not handled above, which are written as an empty quoted string.
  return "\"\"";
}

std::string DocumentJSON(const config::Config& cfg) {
  const toml::table doc = DocumentTable(config::Config::Descriptor(), &cfg);
  // Called without an indent, dump gives compact text on one line. It throws if a string is not
  // valid UTF-8, and it writes NaN and infinities as null, unlike the TOML text.
  return ToJSON(doc).dump();
}

}  // namespace mivo::loader
