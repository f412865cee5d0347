// Foundation's property lists as the stand-in reads them: an XML
// property-list file into a tree of dictionaries, arrays, strings, numbers,
// booleans, dates and data, as a dictionary read from a file answers it.
// The binary format is not read: such a file counts as unreadable. Pure
// functions over the real file system; thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace macshim::foundation {

struct PlistValue {
  using Array = std::vector<PlistValue>;
  using Dictionary = std::map<std::string, PlistValue, std::less<>>;
  struct Data {
    std::string bytes;
    bool operator==(const Data&) const = default;
  };
  struct Date {
    double seconds = 0;  // since 2001-01-01, the platform's reference date
    bool operator==(const Date&) const = default;
  };

  // Monostate stands for a value of a kind the stand-in does not model.
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary> v;

  template <class T>
  const T* As() const {
    return std::get_if<T>(&v);
  }
};

// The top-level dictionary of a property-list file; none when the file
// cannot be read, is no well-formed XML property list, nests deeper than 256
// levels, or holds something other than a dictionary at its top.
std::optional<PlistValue::Dictionary> DictionaryWithContentsOfFile(const std::string& path);

// The same for property-list bytes already in memory.
std::optional<PlistValue::Dictionary> DictionaryWithData(std::string_view bytes);

}  // namespace macshim::foundation
