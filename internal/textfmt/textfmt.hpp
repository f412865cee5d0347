// Printf-style formatting with the verbs every user-facing message of mivo is
// written in: %s %d %q %v %w %t %c %x %X %f %e %g %T and %%, with the flags
// "-+ 0#", a width and a precision (`%-24s`, `%05d`, `%.1f`).
//
// %v prints a value's natural form: integers in decimal, booleans as
// true/false, floats in the shortest digits that read back exactly (exponent
// form below 1e-4 and from 1e+06), lists as [a b c], errors as their text.
// %q puts a text in double quotes with backslash escapes for quotes,
// backslashes, control characters, invalid bytes and non-printing runes.
// A missing argument prints %!v(MISSING); surplus ones %!(EXTRA ...).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace mivo::textfmt {

// One formatting argument. Built implicitly from the values callers pass to
// Sprintf; anything with a Text() member (errors) prints as its text, anything
// with a String() member prints as that string.
class Arg {
 public:
  enum class Kind { kNil, kBool, kInt, kUint, kFloat, kString, kError, kList };

  Arg() : kind_(Kind::kNil) {}
  Arg(std::nullopt_t) : kind_(Kind::kNil) {}
  Arg(bool v) : kind_(Kind::kBool), int_(v ? 1 : 0) {}
  Arg(char v) : kind_(Kind::kString), str_(1, v) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
  Arg(T v) : kind_(Kind::kInt), int_(static_cast<std::int64_t>(v)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  Arg(T v) : kind_(Kind::kUint), uint_(static_cast<std::uint64_t>(v)) {}
  Arg(double v) : kind_(Kind::kFloat), float_(v) {}
  Arg(float v) : kind_(Kind::kFloat), float_(v) {}
  Arg(std::string_view v) : kind_(Kind::kString), str_(v) {}
  Arg(const std::string& v) : kind_(Kind::kString), str_(v) {}
  Arg(const char* v) : kind_(Kind::kString), str_(v ? v : "") {}
  template <class T>
    requires requires(const T& t) {
      { t.Text() } -> std::convertible_to<std::string>;
    }
  Arg(const T& v) : kind_(Kind::kError), str_(v.Text()) {}
  template <class T>
    requires requires(const T& t) {
      { t.String() } -> std::convertible_to<std::string>;
    }
  Arg(const T& v) : kind_(Kind::kString), str_(v.String()) {}
  template <class T>
  Arg(const std::optional<T>& v) : Arg(v ? Arg(*v) : Arg()) {}
  template <class T>
  Arg(const std::vector<T>& v) : kind_(Kind::kList) {
    list_.reserve(v.size());
    for (const auto& e : v) list_.emplace_back(e);
  }

  Kind kind() const { return kind_; }
  bool bool_value() const { return int_ != 0; }
  std::int64_t int_value() const { return int_; }
  std::uint64_t uint_value() const { return uint_; }
  double float_value() const { return float_; }
  const std::string& string_value() const { return str_; }
  const std::vector<Arg>& list_value() const { return list_; }

 private:
  Kind kind_;
  std::int64_t int_ = 0;
  std::uint64_t uint_ = 0;
  double float_ = 0;
  std::string str_;
  std::vector<Arg> list_;
};

// Formats with arguments already collected.
std::string Format(std::string_view format, std::span<const Arg> args);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return Format(format, {});
  } else {
    const Arg collected[] = {Arg(args)...};
    return Format(format, collected);
  }
}

// The %q form of a text.
std::string Quote(std::string_view text);

// The %v form of a float.
std::string FormatFloat(double value);

}  // namespace mivo::textfmt
