/*
 * Turns TOML text into settings by walking the parsed table next to a record's descriptor. The
 * text is screened, then parsed; Record looks up each key and hands its value to Value, which
 * writes the field or goes back into Record for nested tables. Two forms of the path travel down:
 * a dotted string for error messages and the raw parts for unknown keys. The first bad value ends
 * the walk, while unknown keys gather in one list and do not stop it.
 */
#include "internal/config/decode.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "internal/config/tomldecode.hpp"
#include "internal/config/tomlscan.hpp"
#include "internal/config/tomlvalue.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::config {

namespace {

using derrors::kInvalidConfig;

// The path is the subject of the sentence, as in "hints.enabled must be a boolean, got integer".
// AtPath puts a colon after the path instead, because the message it wraps is already complete.
derrors::Error TypeError(std::string_view path, std::string_view expected, const toml::node& node) {
  return derrors::Newf(kInvalidConfig, "%s must be %s, got %s", path, expected, TOMLTypeName(node));
}

// A value decoder's error under the key's path.
derrors::Error AtPath(std::string_view path, const derrors::Error& inner) {
  return derrors::Newf(kInvalidConfig, "%s: %s", path, inner.Message());
}

// The parts of an unknown key as its warning shows them. A part longer than
// any option's name could be (a mode or application name of thousands of
// bytes) is cut to its first bytes and an ellipsis: each of many keys below
// such a name then costs a short line, not the whole name again, which a
// file of a few hundred kilobytes could otherwise multiply into gigabytes.
std::vector<std::string> ShownParts(const std::vector<std::string>& parts) {
  constexpr std::size_t kWhole = 128;
  constexpr std::size_t kKept = 64;
  std::vector<std::string> shown;
  shown.reserve(parts.size());
  for (const std::string& part : parts) {
    // Sizes are in bytes: a part of 128 stays whole, one of 129 shrinks to at most 64 and the
    // ellipsis.
    if (part.size() <= kWhole) {
      shown.push_back(part);
      continue;
    }
    // A cut inside a UTF-8 character would leave broken text, so it steps back while the byte at
    // the cut is a continuation byte. With a two-byte character at offsets 63 and 64, the cut
    // moves from 64 to 63 and drops the character whole.
    std::size_t cut = kKept;
    while (cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;
    shown.push_back(part.substr(0, cut) + "\u2026");
  }
  return shown;
}

// The list is built aside and returned only when every element is a string, so a bad element
// leaves the field's old list alone.
Result<std::vector<std::string>> StringList(const toml::node& node, std::string_view path) {
  const auto* array = node.as_array();
  if (array == nullptr) return derrors::Fail(TypeError(path, "an array of strings", node));
  std::vector<std::string> out;
  out.reserve(array->size());
  for (const toml::node& element : *array) {
    const auto* s = element.as_string();
    if (s == nullptr) {
      return derrors::Failf(kInvalidConfig, "%s must be an array of strings, got an element of %s",
                            path, TOMLTypeName(element));
    }
    out.push_back(s->get());
  }
  return out;
}

// One instance serves one document, since the unknown keys pile up in it across the recursion. The
// parts vector is shared by reference: a level that pushes a name pops it before it looks at the
// status, so the caller finds the vector as it was.
class Decoder {
 public:
  std::vector<UnknownKey> unknown;

  Status Record(const toml::table& table, const RecordDesc& desc, void* record,
                const std::string& path, std::vector<std::string>& parts) {
    // Only keys present in the table are visited, which is why fields the document does not name
    // keep what the record already holds.
    for (const auto& [key, node] : InFileOrder(table)) {
      const std::string name(key->str());
      const FieldDesc* field = desc.FindTOMLKey(name);
      // The value of an unknown key is not entered: an unknown table gives one report, however
      // many keys it holds.
      if (field == nullptr) {
        parts.push_back(name);
        unknown.push_back(UnknownKey{ShownParts(parts), key->source().begin.line, key->source().begin.column});
        parts.pop_back();
        continue;
      }
      if (field->read_by_loader) continue;
      parts.push_back(name);
      // The path gets the key quoted where needed, the parts get it raw. UnknownKey::Dotted quotes
      // the parts later, so quoting them here would do it twice.
      Status status = Value(*node, *field, record, JoinPath(path, DottedKey({name})), parts);
      parts.pop_back();
      if (!status) return status;
    }
    return {};
  }

 private:
  // The record is an untyped pointer, so the compiler cannot check these writes: the type given to
  // f.Ref in each case must be the type that f.kind stands for.
  Status Value(const toml::node& node, const FieldDesc& f, void* record, const std::string& path,
               std::vector<std::string>& parts) {
    switch (f.kind) {
      case FieldKind::kBool:
      case FieldKind::kOptionalBool: {
        const auto* v = node.as_boolean();
        if (v == nullptr) return derrors::Fail(TypeError(path, "a boolean", node));
        // Both kinds share the type check. Writing the optional one fills it even with false,
        // which keeps a written false apart from a key that is absent.
        if (f.kind == FieldKind::kBool) {
          f.Ref<bool>(record) = v->get();
        } else {
          f.Ref<std::optional<bool>>(record) = v->get();
        }
        return {};
      }
      case FieldKind::kInt:
      case FieldKind::kOptionalInt: {
        const auto* v = node.as_integer();
        if (v == nullptr) return derrors::Fail(TypeError(path, "an integer", node));
        if (f.kind == FieldKind::kInt) {
          f.Ref<std::int64_t>(record) = v->get();
        } else {
          f.Ref<std::optional<std::int64_t>>(record) = v->get();
        }
        return {};
      }
      case FieldKind::kFloat: {
        if (const auto* v = node.as_floating_point()) {
          f.Ref<double>(record) = v->get();
        } else if (const auto* i = node.as_integer()) {
          // Integers are taken as long as the float holds them exactly.
          constexpr std::int64_t kExact = std::int64_t{1} << 53;
          // A double has 53 significant bits, so up to 9007199254740992 every integer is exact.
          // 9007199254740993 would be rounded and is refused; larger values that happen to fit,
          // such as 2^54, are refused too.
          if (i->get() < -kExact || i->get() > kExact) {
            return derrors::Failf(kInvalidConfig, "%s: %d cannot be held exactly by a float", path,
                                  i->get());
          }
          f.Ref<double>(record) = static_cast<double>(i->get());
        } else {
          return derrors::Fail(TypeError(path, "a float", node));
        }
        return {};
      }
      case FieldKind::kString:
      case FieldKind::kOptionalString: {
        const auto* v = node.as_string();
        if (v == nullptr) return derrors::Fail(TypeError(path, "a string", node));
        if (f.kind == FieldKind::kString) {
          f.Ref<std::string>(record) = v->get();
        } else {
          f.Ref<std::optional<std::string>>(record) = v->get();
        }
        return {};
      }
      case FieldKind::kStringList:
      case FieldKind::kOptionalStringList: {
        auto list = StringList(node, path);
        if (!list) return derrors::Fail(list.error());
        if (f.kind == FieldKind::kStringList) {
          f.Ref<std::vector<std::string>>(record) = std::move(*list);
        } else {
          f.Ref<std::optional<std::vector<std::string>>>(record) = std::move(*list);
        }
        return {};
      }
      case FieldKind::kColor: {
        // The color is decoded over the one already there, so { light = "#fff" } keeps the old
        // dark value.
        Status status = DecodeColor(node, f.Ref<Color>(record));
        if (!status) return derrors::Fail(AtPath(path, status.error()));
        return {};
      }
      case FieldKind::kSteps: {
        // Steps go to a local first, and the field changes only once they have all been read.
        StringOrStringArray steps;
        Status status = DecodeSteps(node, steps);
        if (!status) return derrors::Fail(AtPath(path, status.error()));
        f.Ref<StringOrStringArray>(record) = std::move(steps);
        return {};
      }
      case FieldKind::kStepMap:
        return StepTable(node, f.Ref<StepMap>(record), path);
      case FieldKind::kStringMap:
        return StringTable(node, f.Ref<std::map<std::string, std::string>>(record), path);
      case FieldKind::kPlatformString: {
        // Decoded in place, because a table sets only the platforms it names. Platforms read
        // before an error stay set.
        Status status = DecodePerPlatform(node, f.Ref<PerPlatform<std::string>>(record));
        if (!status) return derrors::Fail(AtPath(path, status.error()));
        return {};
      }
      case FieldKind::kPrimaryModifier: {
        PerPlatform<std::string>& value = f.Ref<PrimaryModifierConfig>(record);
        Status status = DecodePerPlatform(node, value);
        if (!status) return derrors::Fail(AtPath(path, status.error()));
        return {};
      }
      case FieldKind::kPlatformStringList: {
        Status status = DecodePerPlatform(node, f.Ref<PerPlatform<std::vector<std::string>>>(record));
        if (!status) return derrors::Fail(AtPath(path, status.error()));
        return {};
      }
      case FieldKind::kRecord: {
        const auto* table = node.as_table();
        if (table == nullptr) return derrors::Fail(TypeError(path, "a table", node));
        // The nested record is edited where it lies, so keys its table leaves out keep their
        // values.
        return Record(*table, *f.record, f.Address(record), path, parts);
      }
      case FieldKind::kRecordList: {
        const auto* array = node.as_array();
        if (array == nullptr) return derrors::Fail(TypeError(path, "an array of tables", node));
        void* list = f.Address(record);
        // A written array replaces the whole list. The clearing comes before the elements are
        // checked, so app_configs = [1] fails and leaves the list empty.
        f.container->clear(list);
        for (std::size_t i = 0; i < array->size(); ++i) {
          const std::string element_path = textfmt::Sprintf("%s[%d]", path, i);
          const auto* table = (*array)[i].as_table();
          if (table == nullptr) return derrors::Fail(TypeError(element_path, "a table", (*array)[i]));
          // Each element is filled before the next append, so the returned pointer is not used
          // once the list may have grown. The index goes into the path but not into the parts.
          Status status = Record(*table, *f.record, f.container->append(list), element_path, parts);
          if (!status) return status;
        }
        return {};
      }
      case FieldKind::kRecordMap: {
        const auto* table = node.as_table();
        if (table == nullptr) return derrors::Fail(TypeError(path, "a table", node));
        void* map = f.Address(record);
        for (const auto& [key, child] : InFileOrder(*table)) {
          const std::string name(key->str());
          const std::string entry_path = JoinPath(path, DottedKey({name}));
          const auto* entry = child->as_table();
          if (entry == nullptr) return derrors::Fail(TypeError(entry_path, "a table", *child));
          parts.push_back(name);
          // Unlike a nested record, a map entry starts afresh: a mode written with only
          // app_configs loses its old indicator and hotkeys. The table check above comes first, so
          // a value of the wrong type does not reset the entry.
          Status status = Record(*entry, *f.record, f.container->reset_entry(map, name), entry_path, parts);
          parts.pop_back();
          if (!status) return status;
        }
        return {};
      }
    }
    // Every case returns, so only a kind without a case gets here. The code is kInternal because
    // the file is not at fault.
    return derrors::Failf(derrors::kInternal, "%s has a field kind the decoder does not know", path);
  }

  // Merges into the map: names not in the table stay, and a written name gets its new steps only
  // after they decode. Names stored before an error remain.
  static Status StepTable(const toml::node& node, StepMap& map, const std::string& path) {
    const auto* table = node.as_table();
    if (table == nullptr) return derrors::Fail(TypeError(path, "a table", node));
    for (const auto& [key, child] : InFileOrder(*table)) {
      const std::string name(key->str());
      StringOrStringArray steps;
      Status status = DecodeSteps(*child, steps);
      if (!status) return derrors::Fail(AtPath(JoinPath(path, DottedKey({name})), status.error()));
      map[name] = std::move(steps);
    }
    return {};
  }

  // Merges by name as StepTable does, with a plain string for each value.
  static Status StringTable(const toml::node& node, std::map<std::string, std::string>& map,
                            const std::string& path) {
    const auto* table = node.as_table();
    if (table == nullptr) return derrors::Fail(TypeError(path, "a table", node));
    for (const auto& [key, child] : InFileOrder(*table)) {
      const std::string name(key->str());
      const auto* s = child->as_string();
      if (s == nullptr) {
        return derrors::Fail(TypeError(JoinPath(path, DottedKey({name})), "a string", *child));
      }
      map[name] = s->get();
    }
    return {};
  }
};

}  // namespace

// Quoting keeps a dot inside a name from reading as a separator: {"a", "b.c"} gives a."b.c".
std::string DottedKey(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out.push_back('.');
    out += strutil::IsBareKey(part) ? part : QuoteTOMLString(part);
  }
  return out;
}

std::string UnknownKey::Dotted() const { return DottedKey(parts); }

Result<toml::table> ParseTOML(std::string_view text, std::string_view source_name) {
  if (auto err = ScreenTOML(text)) return derrors::Fail(*err);
  // The parse_error handler has to come first: it is also a std::exception, and the general
  // handler would lose the line and column.
  try {
    return toml::parse(text, source_name);
  } catch (const toml::parse_error& err) {
    return derrors::Failf(kInvalidConfig, "line %d, column %d: %s", err.source().begin.line,
                          err.source().begin.column, err.description());
  } catch (const std::exception& err) {
    return derrors::Failf(kInvalidConfig, "read TOML: %s", err.what());
  }
}

Result<std::vector<UnknownKey>> DecodeTable(const toml::table& table, const RecordDesc& desc,
                                            void* record) {
  Decoder decoder;
  std::vector<std::string> parts;
  // Wrong values come back as a Status. The handler is for exceptions thrown on the way, such as a
  // failed allocation, which would otherwise reach the caller.
  try {
    Status status = decoder.Record(table, desc, record, "", parts);
    if (!status) return derrors::Fail(status.error());
  } catch (const std::exception& err) {
    return derrors::Failf(kInvalidConfig, "decode configuration: %s", err.what());
  }
  // The walk finishes one table before the next, but TOML lets [[hints.app_configs]] stand after
  // [general]. Its unknown keys are then met before those of general, and sorting by position
  // restores the file's order.
  std::stable_sort(decoder.unknown.begin(), decoder.unknown.end(),
                   [](const UnknownKey& a, const UnknownKey& b) {
                     return a.line != b.line ? a.line < b.line : a.column < b.column;
                   });
  // The list is a member and not a local variable, so without std::move the return would copy it.
  return std::move(decoder.unknown);
}

Result<std::vector<UnknownKey>> DecodeTOML(std::string_view text, const RecordDesc& desc,
                                           void* record) {
  // A text that does not parse is refused before the record is touched; only errors from
  // DecodeTable can leave it partly set.
  auto table = ParseTOML(text);
  if (!table) return derrors::Fail(table.error());
  return DecodeTable(*table, desc, record);
}

Result<std::vector<UnknownKey>> DecodeTOML(std::string_view text, Config& config) {
  return DecodeTOML(text, Config::Descriptor(), &config);
}

}  // namespace mivo::config
