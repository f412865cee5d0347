// The targets JSON of `--targets`. Reading streams the text through a SAX
// handler that keeps only the members it knows, so unknown members of any
// shape cost nothing beyond the nesting bound, and document order decides
// which of several case variants of a member name wins.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/domain/modecmd/internal.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::modecmd {

namespace {

using detail::Invalid;

constexpr std::string_view kTargetsMessage =
    "--targets requires JSON listing at least one target with a width and height, as "
    "{\"hints\":[{\"x\":10,\"y\":20,\"width\":80,\"height\":24}]}";

// Member names of a target, in the order they are written.
constexpr std::array<std::string_view, 8> kFields = {"x",    "y",     "width",       "height",
                                                     "role", "title", "description", "value"};
constexpr int kIntFields = 4;

int FieldIndex(std::string_view key) {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (strutil::EqualFoldASCII(key, kFields[i])) return static_cast<int>(i);
  }
  return -1;
}

// One target while it is read; a member set to null is missing again.
struct PartialTarget {
  std::array<std::optional<std::int64_t>, kIntFields> ints;
  std::array<std::optional<std::string>, kFields.size() - kIntFields> texts;
};

class TargetsReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  enum class Failure { kNone, kShape, kDepth };

  Failure failure() const { return failure_; }
  // The "hints" array as last given; none when it was missing or null.
  const std::optional<std::vector<PartialTarget>>& hints() const { return hints_; }

  bool null() override {
    switch (Expected()) {
      case Slot::kField:
        if (field_ < kIntFields) {
          current_.ints[field_].reset();
        } else {
          current_.texts[field_ - kIntFields].reset();
        }
        return true;
      case Slot::kHints:
        hints_.reset();
        return true;
      case Slot::kElement:
        // A null element decodes as a target with nothing set, which the
        // final check refuses.
        hints_->emplace_back();
        return true;
      case Slot::kTop:
        return Fail(Failure::kShape);
      case Slot::kIgnore:
        return true;
    }
    return true;
  }
  bool boolean(bool) override { return Scalar(); }
  bool number_integer(number_integer_t value) override { return Integer(value); }
  bool number_unsigned(number_unsigned_t value) override {
    if (value > static_cast<number_unsigned_t>(INT64_MAX)) return Scalar();
    return Integer(static_cast<std::int64_t>(value));
  }
  bool number_float(number_float_t, const string_t&) override { return Scalar(); }
  bool string(string_t& value) override {
    if (Expected() == Slot::kField && field_ >= kIntFields) {
      current_.texts[field_ - kIntFields] = std::move(value);
      return true;
    }
    return Scalar();
  }
  bool binary(binary_t&) override { return Scalar(); }

  bool start_object(std::size_t) override {
    Slot slot = Expected();
    if (!Push()) return false;
    switch (slot) {
      case Slot::kTop:
        frames_.push_back(Frame::kRoot);
        return true;
      case Slot::kElement:
        current_ = PartialTarget{};
        frames_.push_back(Frame::kTarget);
        return true;
      case Slot::kIgnore:
        frames_.push_back(Frame::kSkip);
        return true;
      case Slot::kHints:
      case Slot::kField:
        return Fail(Failure::kShape);
    }
    return true;
  }
  bool key(string_t& name) override {
    switch (frames_.back()) {
      case Frame::kRoot:
        field_ = strutil::EqualFoldASCII(name, "hints") ? kHintsKey : -1;
        break;
      case Frame::kTarget:
        field_ = FieldIndex(name);
        break;
      default:
        field_ = -1;
    }
    return true;
  }
  bool end_object() override {
    if (frames_.back() == Frame::kTarget) hints_->push_back(std::move(current_));
    Pop();
    return true;
  }
  bool start_array(std::size_t) override {
    Slot slot = Expected();
    if (!Push()) return false;
    switch (slot) {
      case Slot::kHints:
        // A repeated "hints" member replaces the earlier array.
        hints_.emplace();
        frames_.push_back(Frame::kHints);
        return true;
      case Slot::kIgnore:
        frames_.push_back(Frame::kSkip);
        return true;
      case Slot::kTop:
      case Slot::kElement:
      case Slot::kField:
        return Fail(Failure::kShape);
    }
    return true;
  }
  bool end_array() override {
    Pop();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    if (failure_ == Failure::kNone) failure_ = Failure::kShape;
    return false;
  }

 private:
  enum class Frame { kRoot, kHints, kTarget, kSkip };
  // What the next value is.
  enum class Slot { kTop, kHints, kElement, kField, kIgnore };
  static constexpr int kHintsKey = 100;

  Slot Expected() const {
    if (frames_.empty()) return Slot::kTop;
    switch (frames_.back()) {
      case Frame::kRoot:
        return field_ == kHintsKey ? Slot::kHints : Slot::kIgnore;
      case Frame::kHints:
        return Slot::kElement;
      case Frame::kTarget:
        return field_ >= 0 ? Slot::kField : Slot::kIgnore;
      case Frame::kSkip:
        return Slot::kIgnore;
    }
    return Slot::kIgnore;
  }

  // A number, boolean or text where it fits: only an integer member of a
  // target takes a number; anything else in a known place is the wrong type.
  bool Integer(std::int64_t value) {
    if (Expected() == Slot::kField && field_ < kIntFields) {
      current_.ints[field_] = value;
      return true;
    }
    return Scalar();
  }
  bool Scalar() {
    if (Expected() == Slot::kIgnore) return true;
    return Fail(Failure::kShape);
  }

  bool Push() {
    if (static_cast<int>(frames_.size()) >= kMaxTargetsDepth) return Fail(Failure::kDepth);
    return true;
  }
  void Pop() {
    frames_.pop_back();
    field_ = -1;
  }
  bool Fail(Failure failure) {
    failure_ = failure;
    return false;
  }

  std::vector<Frame> frames_;
  int field_ = -1;
  PartialTarget current_;
  std::optional<std::vector<PartialTarget>> hints_;
  Failure failure_ = Failure::kNone;
};

}  // namespace

derrors::Result<std::vector<Target>> ParseTargets(std::string_view text) {
  if (text.size() > kMaxTargetsBytes) {
    return derrors::Failf(derrors::kInvalidInput, "--targets JSON is larger than %d bytes", kMaxTargetsBytes);
  }
  TargetsReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text, &reader);
  } catch (const std::exception&) {
    ok = false;
  }
  if (reader.failure() == TargetsReader::Failure::kDepth) {
    return derrors::Failf(derrors::kInvalidInput, "--targets JSON nests deeper than %d levels", kMaxTargetsDepth);
  }
  if (!ok || !reader.hints() || reader.hints()->empty()) return derrors::Fail(Invalid(std::string(kTargetsMessage)));

  std::vector<Target> out;
  out.reserve(reader.hints()->size());
  for (const PartialTarget& p : *reader.hints()) {
    if (!p.ints[0] || !p.ints[1] || !p.ints[2] || !p.ints[3] || *p.ints[2] <= 0 || *p.ints[3] <= 0) {
      return derrors::Fail(Invalid(std::string(kTargetsMessage)));
    }
    out.push_back(Target{
        .x = *p.ints[0],
        .y = *p.ints[1],
        .width = *p.ints[2],
        .height = *p.ints[3],
        .role = p.texts[0].value_or(""),
        .title = p.texts[1].value_or(""),
        .description = p.texts[2].value_or(""),
        .value = p.texts[3].value_or(""),
    });
  }
  return out;
}

std::string TargetsJSON(std::span<const Target> targets) {
  nlohmann::ordered_json hints = nlohmann::ordered_json::array();
  for (const Target& t : targets) {
    nlohmann::ordered_json one = nlohmann::ordered_json::object();
    one["x"] = t.x;
    one["y"] = t.y;
    one["width"] = t.width;
    one["height"] = t.height;
    if (!t.role.empty()) one["role"] = t.role;
    if (!t.title.empty()) one["title"] = t.title;
    if (!t.description.empty()) one["description"] = t.description;
    if (!t.value.empty()) one["value"] = t.value;
    hints.push_back(std::move(one));
  }
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["hints"] = std::move(hints);
  // Texts that are not valid UTF-8 (possible only in records built in code)
  // are written with replacement characters rather than failing.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace mivo::modecmd
