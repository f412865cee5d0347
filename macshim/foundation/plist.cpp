/*
 * Reads an XML property list from memory or a file into a dictionary. Expat walks the bytes and
 * calls the Builder, which keeps the open elements on a stack: a start tag pushes, text collects
 * in one buffer, and an end tag pops the element, converts its text and hands the value to the
 * parent or makes it the root. Any fault gives an empty result for the whole document, never a
 * partial dictionary.
 */
#include "macshim/foundation/plist.hpp"

#include <expat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

namespace macshim::foundation {
namespace {

// Counts every open element inside plist, scalars and keys included: 256 may be open at once and
// the next start tag fails. This bounds the depth of the value tree, which is destroyed
// recursively.
constexpr int kMaxNesting = 256;

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// Base64 as property lists write data; white space is skipped. None for
// any other character.
std::optional<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    else return std::nullopt;
    // Each character adds six bits, and a byte is taken as soon as eight are there. "TWFu" gives
    // "Man"; "TWE=" gives "Ma", with the two bits left over dropped. Bits shifted out at the top
    // belong to bytes already written.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// "2001-01-01T00:00:00Z" as seconds since that moment.
std::optional<double> ParseDate(const std::string& text) {
  std::tm tm{};
  char zone = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &zone) != 7 ||
      zone != 'Z') {
    return std::nullopt;
  }
  // tm counts years from 1900 and months from 0.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  constexpr double kReferenceDate = 978307200;  // 2001-01-01 in Unix time
  // timegm reads the fields as UTC, where mktime would apply the local time zone.
  // 2001-01-02T00:00:00Z gives 86400.
  return static_cast<double>(timegm(&tm)) - kReferenceDate;
}

// Builds the tree from the XML elements of a property list. A fault stops
// the parser and leaves the result empty.
class Builder {
 public:
  explicit Builder(XML_Parser parser) : parser_(parser) {}

  // Moves the root out, so it can be called once, on a builder that is finished with. A plist
  // element with nothing inside leaves no root and also gives none.
  std::optional<PlistValue> Result() && {
    if (failed_ || !root_) return std::nullopt;
    return std::move(root_);
  }

  // Expat takes plain function pointers, so the handlers are static and get the Builder back
  // through the user data.
  static void OnStart(void* self, const XML_Char* name, const XML_Char**) {
    static_cast<Builder*>(self)->Start(name);
  }
  static void OnEnd(void* self, const XML_Char* name) { static_cast<Builder*>(self)->End(name); }
  static void OnText(void* self, const XML_Char* s, int len) {
    // Expat may deliver one run of text in several pieces, so they are appended; s has no
    // terminating zero.
    static_cast<Builder*>(self)->text_.append(s, static_cast<std::size_t>(len));
  }

 private:
  struct Open {
    std::string tag;
    PlistValue value;
    std::string key;  // a dictionary's key waiting for its value
    bool has_key = false;
  };

  void Fail() {
    failed_ = true;
    // XML_FALSE makes the stop final, and XML_Parse then reports an error.
    XML_StopParser(parser_, XML_FALSE);
  }

  void Start(std::string_view tag) {
    // Expat may still call a handler after being stopped, for example the end of an empty element,
    // so Start and End both check failed_.
    if (failed_) return;
    // Drops the white space between elements, such as the indentation before this tag.
    text_.clear();
    if (tag == "plist") {
      if (seen_plist_ || !stack_.empty()) return Fail();
      seen_plist_ = true;
      return;
    }
    if (!seen_plist_ || static_cast<int>(stack_.size()) >= kMaxNesting) return Fail();
    Open open{std::string(tag), {}, {}, false};
    if (tag == "dict") open.value.v = PlistValue::Dictionary{};
    else if (tag == "array") open.value.v = PlistValue::Array{};
    else if (tag != "key" && tag != "string" && tag != "integer" && tag != "real" && tag != "true" &&
             tag != "false" && tag != "date" && tag != "data") {
      return Fail();
    }
    if (!stack_.empty()) {
      const Open& parent = stack_.back();
      const bool in_dict = parent.tag == "dict", in_array = parent.tag == "array";
      // Scalars and keys can't contain elements, so a parent that gets past here is a container.
      if (!in_dict && !in_array) return Fail();
      // In a dictionary, keys and values alternate.
      if (in_dict && (tag == "key") == parent.has_key) return Fail();
    } else if (root_) {
      // A second value beside the root is refused.
      return Fail();
    }
    stack_.push_back(std::move(open));
  }

  void End(std::string_view tag) {
    if (failed_) return;
    if (tag == "plist") return;
    if (stack_.empty() || stack_.back().tag != tag) return Fail();
    Open open = std::move(stack_.back());
    stack_.pop_back();
    if (tag == "key") {
      // A key at the top level passes Start and is caught here.
      if (stack_.empty()) return Fail();
      stack_.back().key = std::move(text_);
      stack_.back().has_key = true;
      // A moved-from string has no specified content, so it is cleared before the next text
      // arrives.
      text_.clear();
      return;
    }
    // A key still waiting means a dictionary ended without its last value, or an array contained a
    // key: Start lets the key in, and the array fails here.
    if (open.has_key || !Scalar(tag, open.value)) return Fail();
    text_.clear();
    if (stack_.empty()) {
      root_ = std::move(open.value);
      return;
    }
    Open& parent = stack_.back();
    if (auto* dict = std::get_if<PlistValue::Dictionary>(&parent.value.v)) {
      // When a key is repeated, the last value wins.
      dict->insert_or_assign(std::move(parent.key), std::move(open.value));
      parent.key.clear();
      parent.has_key = false;
    } else {
      // Start admits children only under dict and array, so the parent must hold an Array here and
      // std::get can't throw.
      std::get<PlistValue::Array>(parent.value.v).push_back(std::move(open.value));
    }
  }

  // Fills a scalar from the element's text; containers are already filled.
  bool Scalar(std::string_view tag, PlistValue& value) {
    if (tag == "dict" || tag == "array") return true;
    if (tag == "string") {
      value.v = text_;
    } else if (tag == "true" || tag == "false") {
      value.v = tag == "true";
    } else if (tag == "integer") {
      char* end = nullptr;
      // strtoll sets errno on overflow but never resets it, so an old ERANGE would otherwise
      // reject a good number.
      errno = 0;
      const long long n = std::strtoll(text_.c_str(), &end, 10);
      // The empty check is needed because strtoll turns "" into 0 with end at the terminator.
      // "12x" fails because parsing stops at the x.
      if (text_.empty() || *end != '\0' || errno == ERANGE) return false;
      value.v = static_cast<std::int64_t>(n);
    } else if (tag == "real") {
      char* end = nullptr;
      const double d = std::strtod(text_.c_str(), &end);
      if (text_.empty() || *end != '\0') return false;
      value.v = d;
    } else if (tag == "data") {
      auto bytes = DecodeBase64(text_);
      if (!bytes) return false;
      value.v = PlistValue::Data{std::move(*bytes)};
    } else if (tag == "date") {
      auto seconds = ParseDate(text_);
      if (!seconds) return false;
      value.v = PlistValue::Date{*seconds};
    }
    return true;
  }

  XML_Parser parser_;
  std::vector<Open> stack_;
  std::optional<PlistValue> root_;
  std::string text_;
  bool seen_plist_ = false;
  bool failed_ = false;
};

}  // namespace

std::optional<PlistValue::Dictionary> DictionaryWithData(std::string_view bytes) {
  // Expat takes the length as an int, so larger input is refused before the cast below.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return std::nullopt;
  Builder builder(parser.get());
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), &Builder::OnStart, &Builder::OnEnd);
  XML_SetCharacterDataHandler(parser.get(), &Builder::OnText);
  // XML_TRUE marks this as the whole document, so input that breaks off early is an error.
  if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) != XML_STATUS_OK) {
    return std::nullopt;
  }
  auto root = std::move(builder).Result();
  if (!root) return std::nullopt;
  // A well-formed list whose root is an array or a scalar is refused too.
  auto* dict = std::get_if<PlistValue::Dictionary>(&root->v);
  if (!dict) return std::nullopt;
  return std::move(*dict);
}

std::optional<PlistValue::Dictionary> DictionaryWithContentsOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  // An empty file yields no bytes, which DictionaryWithData refuses.
  return DictionaryWithData(bytes.str());
}

}  // namespace macshim::foundation
