// Private to the command line: the answers of the daemon's read-only
// queries as typed records, and the runner that sends one query, decodes the
// reply's data into its record and prints it as text or JSON. The `query`
// commands and `action snap` go through it.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/tree.hpp"

namespace mivo::cli {

// Every record lists its members once, in their JSON order, through
// `Fields`; decoding and encoding both walk that list. Members the reply
// lacks, or gives as null, keep their zero value; an optional member stays
// null.

struct DisplayData {
  std::string name;
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  double scale = 0;
  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f("name", s.name), f("x", s.x), f("y", s.y), f("width", s.width), f("height", s.height), f("scale", s.scale);
  }
};

struct DisplaysData {
  std::optional<std::vector<DisplayData>> displays;
  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f("displays", s.displays);
  }
};

struct CursorData {
  std::int64_t x = 0, y = 0;
  // The display holding the cursor, as `query displays` lists it; both
  // absent when no display holds it.
  std::optional<std::string> display;
  std::optional<std::int64_t> display_index;
  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f("x", s.x), f("y", s.y), f("display", s.display), f("display_index", s.display_index);
  }
};

// A rectangle in screen points, top-left corner first.
struct BoundsData {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f("x", s.x), f("y", s.y), f("width", s.width), f("height", s.height);
  }
};

// The focused window; the answer is absent when no window has focus.
using WindowData = BoundsData;

struct AppData {
  std::string bundle_id;
  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f("bundle_id", s.bundle_id);
  }
};

struct HintData {
  std::string label, role, title, description, value, source, identifier;
  bool focused = false;
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f("label", s.label), f("role", s.role), f("title", s.title), f("description", s.description),
        f("value", s.value), f("source", s.source), f("identifier", s.identifier), f("focused", s.focused),
        f("x", s.x), f("y", s.y), f("width", s.width), f("height", s.height);
  }
};

struct HintsData {
  std::optional<std::vector<HintData>> hints;
  // The time limit the scan ran out of, in milliseconds; none when it
  // finished (or the daemon does not say).
  std::optional<std::int64_t> timed_out_ms;
  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f("hints", s.hints), f("timed_out_ms", s.timed_out_ms);
  }
};

struct SnapData {
  std::int64_t x = 0, y = 0;
  std::string role, source;
  // The element's whole rectangle; x and y are where the pointer went.
  BoundsData bounds;
  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f("x", s.x), f("y", s.y), f("role", s.role), f("source", s.source), f("bounds", s.bounds);
  }
};

// Reads a reply's data (one JSON text; "null" when the reply had none) into
// the record. Members of another type than the record's, or data that is no
// object, are an error (plain, with the JSON reader's words).
derrors::MaybeError DecodePayload(std::string_view data, DisplaysData& out);
derrors::MaybeError DecodePayload(std::string_view data, CursorData& out);
derrors::MaybeError DecodePayload(std::string_view data, std::optional<WindowData>& out);
derrors::MaybeError DecodePayload(std::string_view data, AppData& out);
derrors::MaybeError DecodePayload(std::string_view data, HintsData& out);
derrors::MaybeError DecodePayload(std::string_view data, SnapData& out);

// The record as compact JSON, every member written in record order.
std::string EncodeAnswer(const DisplaysData& answer);
std::string EncodeAnswer(const CursorData& answer);
std::string EncodeAnswer(const std::optional<WindowData>& answer);
std::string EncodeAnswer(const AppData& answer);
std::string EncodeAnswer(const HintsData& answer);
std::string EncodeAnswer(const SnapData& answer);

// Sends the action with its arguments, and prints the decoded answer: as
// indented JSON with `json`, else through `print`. A refusal prints nothing
// and answers the communicator's refusal error; data that does not decode is
// SERIALIZATION_FAILED "failed to read query response".
derrors::Status SendQuery(Env& env, std::string_view action, std::vector<std::string> args,
                          const std::function<derrors::MaybeError(std::string_view data)>& decode);

template <class Answer>
derrors::Status RunQuery(Env& env, bool json, std::string_view action, std::vector<std::string> args,
                         const std::function<void(std::ostream&, const Answer&)>& print) {
  Answer answer{};
  auto sent = SendQuery(env, action, std::move(args),
                        [&answer](std::string_view data) { return DecodePayload(data, answer); });
  if (!sent) return sent;
  if (json) return cliutil::PrintJSON(env.out, EncodeAnswer(answer), cliutil::KeyOrder::kAsGiven);
  print(env.out, answer);
  return {};
}

// The text layouts of the answers.
void PrintDisplays(std::ostream& out, const DisplaysData& answer);
void PrintCursor(std::ostream& out, const CursorData& answer);
void PrintWindow(std::ostream& out, const std::optional<WindowData>& answer);
void PrintApp(std::ostream& out, const AppData& answer);
void PrintHints(std::ostream& out, const HintsData& answer);
void PrintSnap(std::ostream& out, const SnapData& answer);

}  // namespace mivo::cli
