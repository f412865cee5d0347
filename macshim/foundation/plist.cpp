#include "macshim/foundation/plist.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

namespace macshim::foundation {
namespace {

constexpr int kMaxNesting = 256;

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using Owned = std::unique_ptr<void, PlistFree>;

// False when the tree nests deeper than kMaxNesting.
bool Convert(plist_t node, int depth, PlistValue* out) {
  if (depth > kMaxNesting) return false;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out->v = b != 0;
      return true;
    }
    case PLIST_UINT: {
      std::uint64_t u = 0;
      plist_get_uint_val(node, &u);
      out->v = static_cast<std::int64_t>(u);  // negative integers are stored two's complement
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      out->v = d;
      return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      std::uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      out->v = std::string(s ? s : "", s ? length : 0);
      return true;
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* d = plist_get_data_ptr(node, &length);
      out->v = PlistValue::Data{std::string(d ? d : "", d ? length : 0)};
      return true;
    }
    case PLIST_DATE: {
      std::int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      out->v = PlistValue::Date{sec + usec / 1e6};
      return true;
    }
    case PLIST_ARRAY: {
      PlistValue::Array array;
      const std::uint32_t n = plist_array_get_size(node);
      array.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        if (!Convert(plist_array_get_item(node, i), depth + 1, &array.emplace_back())) return false;
      }
      out->v = std::move(array);
      return true;
    }
    case PLIST_DICT: {
      PlistValue::Dictionary dict;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (!value) {
          std::free(key);
          break;
        }
        PlistValue converted;
        const bool ok = Convert(value, depth + 1, &converted);
        if (ok && key) dict.insert_or_assign(std::string(key), std::move(converted));
        std::free(key);
        if (!ok) {
          std::free(it);
          return false;
        }
      }
      std::free(it);
      out->v = std::move(dict);
      return true;
    }
    default:
      out->v = std::monostate{};
      return true;
  }
}

}  // namespace

std::optional<PlistValue::Dictionary> DictionaryWithData(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  Owned root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
  PlistValue value;
  if (!Convert(root.get(), 0, &value)) return std::nullopt;
  return std::move(std::get<PlistValue::Dictionary>(value.v));
}

std::optional<PlistValue::Dictionary> DictionaryWithContentsOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return DictionaryWithData(bytes.str());
}

}  // namespace macshim::foundation
