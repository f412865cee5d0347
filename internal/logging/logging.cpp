/*
 * Builds typed log fields, turns them back into text, and supplies two loggers: one that drops
 * everything and one that keeps records in memory. A builder sets the kind and the one value
 * member that belongs to it, and ValueText later picks the member by that kind. Loggers derived
 * from a Capture carry their own name and fields but hold the same record list through a shared
 * pointer, so a record logged on a child is visible from the root. The level check happens in
 * Logger::Emit, before Log is called.
 */
#include "internal/logging/logging.hpp"

#include <algorithm>
#include <cctype>

#include "internal/strutil/strutil.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::logging {

std::string_view LevelString(Level level) {
  switch (level) {
    case Level::kDebug: return "debug";
    case Level::kInfo: return "info";
    case Level::kWarn: return "warn";
    case Level::kError: return "error";
  }
  // Reached only by a value outside the enum, such as one cast from an integer; the named levels
  // all return above.
  return "info";
}

derrors::Result<Level> ParseLevel(std::string_view text) {
  const std::string lower = strutil::ASCIILower(text);
  if (lower == "debug") return Level::kDebug;
  if (lower == "info") return Level::kInfo;
  if (lower == "warn" || lower == "warning") return Level::kWarn;
  if (lower == "error") return Level::kError;
  // The message quotes the text as given, not the lowered copy, so "Loud" is reported as "Loud".
  return derrors::Failf(derrors::kInvalidInput, "invalid log level %q", text);
}

std::string Field::ValueText() const {
  switch (kind) {
    case Kind::kString:
    case Kind::kError: return str;
    case Kind::kInt: return std::to_string(int_value);
    case Kind::kUint: return std::to_string(uint_value);
    case Kind::kFloat: return textfmt::FormatFloat(float_value);
    case Kind::kBool: return bool_value ? "true" : "false";
    // The count is in nanoseconds, so 1500 ms is stored as 1500000000 and divides to 1.5, giving
    // "1.5s". Dividing as double keeps the fraction that integer division would drop.
    case Kind::kDuration: {
      // Seconds with the shortest digits, as "1.5s".
      return textfmt::FormatFloat(static_cast<double>(int_value) / 1e9) + "s";
    }
    case Kind::kStrings: return textfmt::Sprintf("%v", strings);
  }
  return {};
}

Field String(std::string key, std::string_view value) {
  Field f;
  f.key = std::move(key);
  f.kind = Field::Kind::kString;
  f.str = std::string(value);
  return f;
}

Field Int(std::string key, std::int64_t value) {
  Field f;
  f.key = std::move(key);
  f.kind = Field::Kind::kInt;
  f.int_value = value;
  return f;
}

Field Uint(std::string key, std::uint64_t value) {
  Field f;
  f.key = std::move(key);
  f.kind = Field::Kind::kUint;
  f.uint_value = value;
  return f;
}

Field Float(std::string key, double value) {
  Field f;
  f.key = std::move(key);
  f.kind = Field::Kind::kFloat;
  f.float_value = value;
  return f;
}

Field Bool(std::string key, bool value) {
  Field f;
  f.key = std::move(key);
  f.kind = Field::Kind::kBool;
  f.bool_value = value;
  return f;
}

Field NamedErr(std::string key, const derrors::MaybeError& err) {
  Field f;
  f.key = std::move(key);
  f.kind = Field::Kind::kError;
  // A missing error still yields a field, so the key stays in the record with "<nil>" as its text.
  f.str = err ? err->Text() : "<nil>";
  return f;
}

Field Err(const derrors::MaybeError& err) { return NamedErr("error", err); }

Field Duration(std::string key, std::chrono::nanoseconds value) {
  Field f;
  f.key = std::move(key);
  f.kind = Field::Kind::kDuration;
  f.int_value = value.count();
  return f;
}

Field Strings(std::string key, std::vector<std::string> values) {
  Field f;
  f.key = std::move(key);
  f.kind = Field::Kind::kStrings;
  f.strings = std::move(values);
  return f;
}

namespace {

// An empty part adds no dot: "" and "app" give "app", "app" and "" give "app", "app" and "hints"
// give "app.hints".
std::string ChildName(const std::string& parent, std::string_view name) {
  if (name.empty()) return parent;
  if (parent.empty()) return std::string(name);
  return parent + "." + std::string(name);
}

class DiscardLogger : public Logger {
 public:
  bool Enabled(Level) const override { return false; }
  void Log(Level, std::string_view, std::span<const Field>, const std::source_location&) override {}
  // Children are the one shared instance again, so deriving from a discarding logger allocates no
  // new logger and drops the name and fields.
  LoggerPtr Named(std::string_view) const override { return Discard(); }
  LoggerPtr With(std::vector<Field>) const override { return Discard(); }
  derrors::Status Sync() override { return {}; }
  std::string Name() const override { return {}; }
};

}  // namespace

LoggerPtr Discard() {
  // Created on first use and kept for the process; initialization of a function-local static is
  // thread-safe.
  static const LoggerPtr logger = std::make_shared<DiscardLogger>();
  return logger;
}

LoggerPtr OrDiscard(LoggerPtr logger) { return logger ? std::move(logger) : Discard(); }

// The first match wins. Capture::Log puts carried fields ahead of the call's own, so for a
// duplicate key the carried value is returned. An empty result can also mean an empty value;
// HasField tells the two apart.
std::string Entry::FieldText(std::string_view key) const {
  for (const auto& f : fields) {
    if (f.key == key) return f.ValueText();
  }
  return {};
}

bool Entry::HasField(std::string_view key) const {
  return std::any_of(fields.begin(), fields.end(), [&](const Field& f) { return f.key == key; });
}

Capture::Capture(Level min_level) : shared_(std::make_shared<Shared>()) { shared_->min_level = min_level; }

Capture::Capture(std::shared_ptr<Shared> shared, std::string name, std::vector<Field> fields)
    : shared_(std::move(shared)), name_(std::move(name)), fields_(std::move(fields)) {}

// Read without the lock: min_level is set in the public constructor, before any child can share
// it, and is not changed afterwards.
bool Capture::Enabled(Level level) const { return level >= shared_->min_level; }

// Does not test the level itself, so a direct call below the minimum is still recorded. The entry
// is built before locking, which leaves only the append under the mutex.
void Capture::Log(Level level, std::string_view message, std::span<const Field> fields,
                  const std::source_location&) {
  Entry entry{level, name_, std::string(message), fields_};
  entry.fields.insert(entry.fields.end(), fields.begin(), fields.end());
  std::scoped_lock lock(shared_->mu);
  shared_->entries.push_back(std::move(entry));
}

LoggerPtr Capture::Named(std::string_view name) const {
  // The constructor used here is private, which std::make_shared could not call, hence the plain
  // new.
  return std::shared_ptr<Capture>(new Capture(shared_, ChildName(name_, name), fields_));
}

LoggerPtr Capture::With(std::vector<Field> fields) const {
  // Works on a copy, so this logger's own fields stay as they were; inherited fields come first,
  // then the new ones.
  std::vector<Field> all = fields_;
  all.insert(all.end(), fields.begin(), fields.end());
  return std::shared_ptr<Capture>(new Capture(shared_, name_, std::move(all)));
}

std::vector<Entry> Capture::Entries() const {
  std::scoped_lock lock(shared_->mu);
  // Returns a copy made under the lock, so the caller can walk it while other threads go on
  // logging.
  return shared_->entries;
}

std::vector<Entry> Capture::Find(std::string_view message) const {
  std::vector<Entry> out;
  std::scoped_lock lock(shared_->mu);
  for (const auto& e : shared_->entries) {
    if (e.message == message) out.push_back(e);
  }
  return out;
}

// Empties the list for the whole family, whichever logger it is called on.
void Capture::Clear() {
  std::scoped_lock lock(shared_->mu);
  shared_->entries.clear();
}

}  // namespace mivo::logging
