// Field tables of the socket's JSON records and the one writer that walks
// them. A record type R describes itself by specialising Record<R> with its
// name and its fields in declaration order: the JSON key, the member, and
// whether an empty value is left out ("omitempty"). The writer below and the
// protocol schema (internal/ipcschema) both read these tables, so what is
// written and what the schema promises cannot drift apart.
//
// Types a field may have: bool, integers, floating point, std::string,
// std::optional<T> (null when absent unless omitempty), std::vector<T>,
// std::map<std::string, T> (written in ascending key order) and other
// records. A field flagged kRawJSON holds JSON text (std::string or
// std::optional<std::string>) written verbatim, a value of any type.
//
// Pure functions over values; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace mivo::ipcwire {

inline constexpr unsigned kOmitEmpty = 1;  // left out when empty, never null
inline constexpr unsigned kRawJSON = 2;    // JSON text of any value

template <class R, class T>
struct FieldDef {
  std::string_view key;
  T R::* member;
  unsigned flags = 0;

  using Record = R;
  using Type = T;
  bool OmitEmpty() const { return (flags & kOmitEmpty) != 0; }
  bool Raw() const { return (flags & kRawJSON) != 0; }
};

template <class R, class T>
constexpr FieldDef<R, T> Field(std::string_view key, T R::* member, unsigned flags = 0) {
  return FieldDef<R, T>{key, member, flags};
}

// Specialised per record: static constexpr std::string_view kName; static
// auto Fields() returning a std::tuple of FieldDef.
template <class R>
struct Record;

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(Record<T>::Fields())>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

// Calls f on every field of R's table, in order.
template <class R, class F>
void ForEachField(F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, Record<R>::Fields());
}

namespace detail {
void AppendString(std::string& out, std::string_view text);
void AppendDouble(std::string& out, double value);
}  // namespace detail

template <class T>
void AppendJSON(std::string& out, const T& value);

template <class T>
bool IsEmptyValue(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return !value;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return value == T{};
  } else if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value || IsStringMap<T>::value) {
    return value.empty();
  } else if constexpr (IsOptional<T>::value) {
    return !value.has_value();
  } else {
    return false;  // records are never empty
  }
}

template <class R>
void AppendRecord(std::string& out, const R& record) {
  out += '{';
  bool first = true;
  ForEachField<R>([&](const auto& field) {
    const auto& value = record.*(field.member);
    if (field.OmitEmpty() && IsEmptyValue(value)) return;
    if (!first) out += ',';
    first = false;
    detail::AppendString(out, field.key);
    out += ':';
    using T = typename std::decay_t<decltype(field)>::Type;
    if (field.Raw()) {
      if constexpr (std::is_same_v<T, std::string>) {
        out += value.empty() ? std::string("null") : value;
      } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        out += value && !value->empty() ? *value : std::string("null");
      }
    } else {
      AppendJSON(out, value);
    }
  });
  out += '}';
}

template <class T>
void AppendJSON(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    detail::AppendDouble(out, static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    detail::AppendString(out, value);
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      AppendJSON(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (IsVector<T>::value) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      AppendJSON(out, value[i]);
    }
    out += ']';
  } else if constexpr (IsStringMap<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value) {
      if (!first) out += ',';
      first = false;
      detail::AppendString(out, key);
      out += ':';
      AppendJSON(out, item);
    }
    out += '}';
  } else {
    static_assert(IsRecord<T>::value, "a wire field must be a scalar, optional, list, map or record");
    AppendRecord(out, value);
  }
}

// The compact JSON of a value, keys in table order.
template <class T>
std::string ToJSON(const T& value) {
  std::string out;
  AppendJSON(out, value);
  return out;
}

}  // namespace mivo::ipcwire
