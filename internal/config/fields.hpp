// Field descriptors: the one table per configuration record that names each
// field's TOML key, JSON name and kind, and reaches the field in a record.
// Every generic walk of the configuration (TOML decoding, unknown keys, the
// document, the finiteness check, the dotted-path setter, the schema, the
// copy) goes through these tables; no other code lists the fields again.
//
// Adding a key: add the member (with its default as the initialiser) to its
// record and one Field<&Record::member>("toml_key") line, in file order, to
// the record's Descriptor(). The kind follows from the member's type.
#pragma once

#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/color.hpp"
#include "internal/config/values.hpp"

namespace mivo::config {

// What a field holds. Each kind has exactly one C++ type (FieldTraits).
enum class FieldKind {
  kBool,                // bool
  kInt,                 // std::int64_t
  kFloat,               // double
  kString,              // std::string
  kStringList,          // std::vector<std::string>
  kOptionalBool,        // std::optional<bool>: absent differs from false
  kOptionalInt,         // std::optional<std::int64_t>
  kOptionalString,      // std::optional<std::string>
  kOptionalStringList,  // std::optional<std::vector<std::string>>
  kColor,               // Color
  kSteps,               // StringOrStringArray
  kStepMap,             // StepMap: key to steps
  kStringMap,           // std::map<std::string, std::string>
  kPlatformString,      // PerPlatform<std::string>
  kPlatformStringList,  // PerPlatform<std::vector<std::string>>
  kPrimaryModifier,     // PrimaryModifierConfig
  kRecord,              // a nested record (FieldDesc::record)
  kRecordList,          // std::vector<Record>
  kRecordMap,           // std::map<std::string, Record>
};

// A short name of the kind ("integer", "list of records" ...).
std::string_view KindName(FieldKind kind);

// Whether the kind is one of the three per-platform values (their TOML form
// is a plain value or a table keyed by platform word).
bool IsPerPlatform(FieldKind kind);

struct RecordDesc;

// Type-erased operations on the list or map that holds records.
struct ContainerOps {
  std::size_t (*size)(const void* container);
  void (*clear)(void* container);
  // Lists.
  void* (*at)(void* list, std::size_t index);
  // Appends a default-constructed record and answers it.
  void* (*append)(void* list);
  // Maps.
  std::vector<std::string> (*keys)(const void* map);
  // The entry, or nullptr.
  void* (*find)(void* map, std::string_view key);
  // Replaces (or adds) the entry with a default-constructed record.
  void* (*reset_entry)(void* map, const std::string& key);
};

// Identity of a C++ type, to check typed access to an erased field.
using TypeTag = const void*;
template <class T>
TypeTag TypeTagOf() {
  static const char tag = 0;
  return &tag;
}

// One field of a record.
struct FieldDesc {
  // The TOML key. Hotkey tables carry the name of the table the loader reads
  // ("hotkeys", or empty for the bindings inside the global table) and are
  // marked read_by_loader: the generic decoder neither decodes nor reports
  // them, and walks that follow only TOML keys skip them.
  std::string toml_key;
  // The lower-camel name used when the record is copied through JSON.
  std::string json_name;
  FieldKind kind = FieldKind::kBool;
  bool read_by_loader = false;
  // The nested record's descriptor for kRecord, kRecordList, kRecordMap.
  const RecordDesc* record = nullptr;
  // The list or map operations for kRecordList and kRecordMap.
  const ContainerOps* container = nullptr;
  TypeTag type = nullptr;
  void* (*address)(void* owner) = nullptr;

  // Whether the generic TOML decoder reads this field under toml_key.
  bool DecodedFromTOML() const { return !read_by_loader && !toml_key.empty(); }

  void* Address(void* owner) const { return address(owner); }
  const void* Address(const void* owner) const { return address(const_cast<void*>(owner)); }

  template <class T>
  T& Ref(void* owner) const {
    assert(type == TypeTagOf<T>());
    return *static_cast<T*>(address(owner));
  }
  template <class T>
  const T& Ref(const void* owner) const {
    assert(type == TypeTagOf<T>());
    return *static_cast<const T*>(Address(owner));
  }
};

// The ordered fields of one record type.
struct RecordDesc {
  std::string name;
  std::vector<FieldDesc> fields;
  TypeTag type = nullptr;

  // The field with this TOML key (including loader-read hotkey fields), or
  // nullptr.
  const FieldDesc* FindTOMLKey(std::string_view key) const;
  const FieldDesc* FindJSONName(std::string_view name) const;
};

// A record type with a descriptor table.
template <class R>
concept Described = requires {
  { R::Descriptor() } -> std::same_as<const RecordDesc&>;
};

// FieldTraits<T>::kind is the kind of a field of C++ type T.
template <class T>
struct FieldTraits;
template <FieldKind K>
struct KindIs {
  static constexpr FieldKind kind = K;
};
template <> struct FieldTraits<bool> : KindIs<FieldKind::kBool> {};
template <> struct FieldTraits<std::int64_t> : KindIs<FieldKind::kInt> {};
template <> struct FieldTraits<double> : KindIs<FieldKind::kFloat> {};
template <> struct FieldTraits<std::string> : KindIs<FieldKind::kString> {};
template <> struct FieldTraits<std::vector<std::string>> : KindIs<FieldKind::kStringList> {};
template <> struct FieldTraits<std::optional<bool>> : KindIs<FieldKind::kOptionalBool> {};
template <> struct FieldTraits<std::optional<std::int64_t>> : KindIs<FieldKind::kOptionalInt> {};
template <> struct FieldTraits<std::optional<std::string>> : KindIs<FieldKind::kOptionalString> {};
template <>
struct FieldTraits<std::optional<std::vector<std::string>>> : KindIs<FieldKind::kOptionalStringList> {};
template <> struct FieldTraits<Color> : KindIs<FieldKind::kColor> {};
template <> struct FieldTraits<StringOrStringArray> : KindIs<FieldKind::kSteps> {};
template <> struct FieldTraits<StepMap> : KindIs<FieldKind::kStepMap> {};
template <> struct FieldTraits<std::map<std::string, std::string>> : KindIs<FieldKind::kStringMap> {};
template <> struct FieldTraits<PerPlatform<std::string>> : KindIs<FieldKind::kPlatformString> {};
template <>
struct FieldTraits<PerPlatform<std::vector<std::string>>> : KindIs<FieldKind::kPlatformStringList> {};
template <> struct FieldTraits<PrimaryModifierConfig> : KindIs<FieldKind::kPrimaryModifier> {};
template <Described R> struct FieldTraits<R> : KindIs<FieldKind::kRecord> {};
template <Described R> struct FieldTraits<std::vector<R>> : KindIs<FieldKind::kRecordList> {};
template <Described R>
struct FieldTraits<std::map<std::string, R>> : KindIs<FieldKind::kRecordMap> {};

// "exec_shell" -> "execShell".
std::string LowerCamel(std::string_view toml_key);

namespace fields_internal {

template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};

template <class R>
const ContainerOps& ListOps() {
  static const ContainerOps ops{
      .size = [](const void* c) { return static_cast<const std::vector<R>*>(c)->size(); },
      .clear = [](void* c) { static_cast<std::vector<R>*>(c)->clear(); },
      .at = [](void* c, std::size_t i) -> void* { return &(*static_cast<std::vector<R>*>(c))[i]; },
      .append = [](void* c) -> void* { return &static_cast<std::vector<R>*>(c)->emplace_back(); },
      .keys = nullptr,
      .find = nullptr,
      .reset_entry = nullptr,
  };
  return ops;
}

template <class R>
const ContainerOps& MapOps() {
  using Map = std::map<std::string, R>;
  static const ContainerOps ops{
      .size = [](const void* c) { return static_cast<const Map*>(c)->size(); },
      .clear = [](void* c) { static_cast<Map*>(c)->clear(); },
      .at = nullptr,
      .append = nullptr,
      .keys =
          [](const void* c) {
            std::vector<std::string> keys;
            for (const auto& [k, v] : *static_cast<const Map*>(c)) keys.push_back(k);
            return keys;
          },
      .find =
          [](void* c, std::string_view key) -> void* {
            auto* map = static_cast<Map*>(c);
            auto it = map->find(std::string(key));
            return it == map->end() ? nullptr : &it->second;
          },
      .reset_entry =
          [](void* c, const std::string& key) -> void* {
            auto& slot = (*static_cast<Map*>(c))[key];
            slot = R{};
            return &slot;
          },
  };
  return ops;
}

template <class T>
void SetNested(FieldDesc& f) {
  if constexpr (Described<T>) {
    f.record = &T::Descriptor();
  } else if constexpr (requires { typename T::value_type; }) {
    using V = typename T::value_type;
    if constexpr (FieldTraits<T>::kind == FieldKind::kRecordList) {
      f.record = &V::Descriptor();
      f.container = &ListOps<V>();
    } else if constexpr (FieldTraits<T>::kind == FieldKind::kRecordMap) {
      using R = typename T::mapped_type;
      f.record = &R::Descriptor();
      f.container = &MapOps<R>();
    }
  }
}

}  // namespace fields_internal

// The descriptor of the member M under its TOML key. The JSON name defaults
// to the key in lower camel case.
template <auto M>
FieldDesc Field(std::string_view toml_key, std::string_view json_name = {}) {
  using Info = fields_internal::MemberOf<decltype(M)>;
  using T = typename Info::Type;
  FieldDesc f;
  f.toml_key = std::string(toml_key);
  f.json_name = json_name.empty() ? LowerCamel(toml_key) : std::string(json_name);
  f.kind = FieldTraits<T>::kind;
  f.type = TypeTagOf<T>();
  f.address = [](void* owner) -> void* {
    return &(static_cast<typename Info::Class*>(owner)->*M);
  };
  fields_internal::SetNested<T>(f);
  return f;
}

// A hotkey table that the configuration loader reads and merges by hand.
template <auto M>
FieldDesc LoaderHotkeys(std::string_view table_name, std::string_view json_name) {
  FieldDesc f = Field<M>(table_name, json_name);
  f.json_name = std::string(json_name);
  f.read_by_loader = true;
  return f;
}

// Builds the descriptor of record R.
template <class R>
RecordDesc MakeRecord(std::string_view name, std::vector<FieldDesc> fields) {
  return RecordDesc{std::string(name), std::move(fields), TypeTagOf<R>()};
}

// One value met by Walk: its dotted path (list elements as "[i]", map
// entries as ".key"), its descriptor, the record holding it and the value.
struct WalkItem {
  std::string_view path;
  const FieldDesc& field;
  const void* owner;
  const void* value;

  template <class T>
  const T& As() const {
    assert(field.type == TypeTagOf<T>());
    return *static_cast<const T*>(value);
  }
};

// Visits every field of the record depth first in declaration order,
// descending into nested records, each element of record lists and each
// entry of record maps. A field is visited before its children. A field with
// an empty TOML key takes its parent's path.
void Walk(const RecordDesc& desc, const void* record,
          const std::function<void(const WalkItem&)>& visit, std::string_view prefix = {});

// Path joining used everywhere: "a" + "b" -> "a.b"; "" + "b" -> "b".
std::string JoinPath(std::string_view prefix, std::string_view key);

}  // namespace mivo::config
