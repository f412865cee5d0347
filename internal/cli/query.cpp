// `mivo query`: what the running daemon sees right now (displays, cursor,
// focused window and application, the elements hints mode would label), one
// request each, printed as text or as a JSON object.
#include "internal/cli/query.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>

#include "internal/cli/modeflags.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::cli {
namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// Decoding: a member of the wrong type stops the walk with the first error.
// Null, like an absent member, leaves the destination as it was.
class Reader {
 public:
  // The starting path prefixes every member name in an error; Decode passes an empty one, which
  // Fail prints as "data".
  explicit Reader(std::string path) : path_(std::move(path)) {}

  // Takes whole JSON numbers only: 3 is read, while 3.0 is a floating-point value to the parser
  // and is refused. The parser stores non-negative numbers as unsigned, so 9223372036854775808
  // arrives intact and has to be caught by the range test before the signed conversion would wrap
  // it.
  void Read(const Json& in, std::int64_t& out) {
    if (in.is_number_integer()) {
      // Unsigned values beyond the signed range do not fit.
      if (in.is_number_unsigned() && in.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        return Fail(in, "an integer within 64 bits");
      }
      out = in.get<std::int64_t>();
      return;
    }
    Fail(in, "an integer");
  }
  // Integers pass too, so a scale sent as 2 reads the same as 2.0.
  void Read(const Json& in, double& out) {
    if (in.is_number()) {
      out = in.get<double>();
      return;
    }
    Fail(in, "a number");
  }
  void Read(const Json& in, bool& out) {
    if (in.is_boolean()) {
      out = in.get<bool>();
      return;
    }
    Fail(in, "a boolean");
  }
  void Read(const Json& in, std::string& out) {
    if (in.is_string()) {
      out = in.get<std::string>();
      return;
    }
    Fail(in, "a string");
  }
  template <class T>
  void Read(const Json& in, std::optional<T>& out) {
    // The record walk skips null members before they get here, so this branch serves an optional
    // reached by another route, such as a list element.
    if (in.is_null()) {
      out.reset();
      return;
    }
    T value{};
    Read(in, value);
    // Runs even when the inner read failed, leaving a partly filled value; Decode drops the whole
    // answer in that case.
    out = std::move(value);
  }
  template <class T>
  void Read(const Json& in, std::vector<T>& out) {
    // Null elements are not skipped the way null members are: a displays list of [null] fails with
    // "cannot read null displays[0] as an object".
    if (!in.is_array()) return Fail(in, "a list");
    out.clear();
    out.reserve(in.size());
    // Kept aside because each element, and each member inside it, overwrites path_; the names are
    // rebuilt from this copy and it is put back afterwards.
    const std::string path = path_;
    for (std::size_t i = 0; i < in.size() && !error_; ++i) {
      path_ = textfmt::Sprintf("%s[%d]", path, i);
      out.emplace_back();
      Read(in[i], out.back());
    }
    path_ = path;
  }
  template <class R>
    requires requires(R& r) { R::Fields(r, [](const char*, auto&) {}); }
  // Walks the record's own Fields list rather than the JSON object's keys, so keys the record
  // doesn't know are ignored. The constraint admits only types with such a list; a member of an
  // unsupported type fails to compile.
  void Read(const Json& in, R& out) {
    if (!in.is_object()) return Fail(in, "an object");
    const std::string path = path_;
    R::Fields(out, [&](const char* key, auto& member) {
      // Fields calls the visitor for every member and offers no way to break off, so after the
      // first error the remaining calls return here.
      if (error_) return;
      auto it = in.find(key);
      if (it == in.end() || it->is_null()) return;
      // Nested names join with dots, giving paths such as bounds.x or hints[2].title.
      path_ = path.empty() ? key : path + "." + key;
      Read(*it, member);
    });
    path_ = path;
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  // Keeps the first error only. With {"displays":[{"x":"a"}]} the text becomes "cannot read string
  // displays[0].x as an integer"; a reply that is a list where a record is wanted gives "cannot
  // read array data as an object".
  void Fail(const Json& in, std::string_view want) {
    if (error_) return;
    error_ = textfmt::Sprintf("cannot read %s %s as %s", in.type_name(), path_.empty() ? "data" : path_, want);
  }

  std::string path_;
  std::optional<std::string> error_;
};

// Encoding: every member in record order; a whole-numbered scale prints
// without a fraction (2, not 2.0), as the daemon writes it.
Ordered Encode(std::int64_t v) { return v; }
Ordered Encode(bool v) { return v; }
Ordered Encode(const std::string& v) { return v; }
Ordered Encode(double v) {
  // The bound is 2^53: below it every whole double converts to the integer exactly, and the cast
  // stays within range. 1.5 falls through as it is, and so do NaN and infinity, which the JSON
  // library writes as null.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
    return static_cast<std::int64_t>(v);
  }
  return v;
}
// Declared ahead of the record overload because its visitor calls Encode on optional and list
// members. Argument-dependent lookup on std::optional<std::int64_t> searches only std, so these
// must already be visible where that overload is defined.
template <class T>
Ordered Encode(const std::optional<T>& v);
template <class T>
Ordered Encode(const std::vector<T>& v);
template <class R>
  requires requires(const R& r) { R::Fields(r, [](const char*, const auto&) {}); }
// The ordered JSON type keeps keys as inserted, which carries the order of Fields into the output;
// the plain type would sort them.
Ordered Encode(const R& record) {
  Ordered out = Ordered::object();
  R::Fields(record, [&out](const char* key, const auto& member) { out[key] = Encode(member); });
  return out;
}
template <class T>
Ordered Encode(const std::optional<T>& v) {
  // An absent value is written as null rather than left out, so a script finds the same keys in
  // each answer, such as "display":null when no display holds the cursor.
  return v ? Encode(*v) : Ordered(nullptr);
}
template <class T>
Ordered Encode(const std::vector<T>& v) {
  Ordered out = Ordered::array();
  for (const T& item : v) out.push_back(Encode(item));
  return out;
}

// Returns nullopt on success. On an error, and also on null data, out keeps whatever it held, so a
// caller that reuses a record must clear it first.
template <class Answer>
derrors::MaybeError Decode(std::string_view data, Answer& out) {
  // With exceptions off, malformed text yields a discarded value, which the next line turns into
  // an ordinary error.
  const Json in = Json::parse(data, nullptr, /*allow_exceptions=*/false);
  if (in.is_discarded()) return derrors::Error::Plain("the data is not JSON");
  // Data of null decodes to the empty record (an absent window).
  if (in.is_null()) return std::nullopt;
  Reader reader("");
  // Decoded into a fresh local and moved out only at the end, so a failure halfway never leaves
  // out half filled.
  Answer answer{};
  reader.Read(in, answer);
  if (reader.error()) return derrors::Error::Plain(*reader.error());
  out = std::move(answer);
  return std::nullopt;
}

template <class Answer>
std::string EncodeText(const Answer& answer) {
  // An indent of -1 puts everything on one line, and non-ASCII text stays unescaped. The replace
  // handler swaps invalid UTF-8 for the replacement character, where the default handler would
  // throw.
  return Encode(answer).dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

// One subcommand: its own flags, then --json, then the daemon check.
Command& AddQuery(Tree& tree, Command& group, const std::string& name, const std::string& short_help,
                  const std::string& long_help, const std::string& example) {
  Command& cmd = tree.Add(&group, name, short_help, long_help, NoArgs());
  cmd.example = example;
  // Holds a reference to the tree's environment, which therefore has to outlive the command. The
  // caller still has to set run.
  cmd.pre_run = [&env = tree.env()]() { return env.RequireDaemon(); };
  return cmd;
}

// The flag's storage is shared because this function returns before the command line is parsed:
// the parser writes through the reference it was given, and the command's run closure keeps the
// bool alive to read it later.
std::shared_ptr<bool> AddJSON(Command& cmd) {
  auto json = std::make_shared<bool>(false);
  cmd.app->add_flag("--json", *json, "Print the answer as a JSON object");
  return json;
}

// Builds a query without flags beyond --json. The subcommand's name also forms the daemon action,
// so "displays" sends "query-displays" with no arguments; renaming a subcommand changes what is
// sent.
template <class Answer>
void BuildPlain(Tree& tree, Command& group, const std::string& name, const std::string& short_help,
                const std::string& long_help, const std::string& example,
                void (*print)(std::ostream&, const Answer&)) {
  Command& cmd = AddQuery(tree, group, name, short_help, long_help, example);
  auto json = AddJSON(cmd);
  cmd.run = [&env = tree.env(), json, name, print]() {
    // The flag is dereferenced here, when the command runs; at build time it is still false.
    return RunQuery<Answer>(env, *json, "query-" + name, {}, print);
  };
}

void BuildHints(Tree& tree, Command& group) {
  Command& cmd = AddQuery(
      tree, group, "hints", "List what hints mode would label",
      "List the elements hints mode would label in the focused window, without drawing\n"
      "anything or entering the mode. Each comes with the label `mivo hints` with the same\n"
      "flags would draw now, its role (spelled as --role takes it), position and size, and\n"
      "its title, description and value (the texts --text matches).\n"
      "\n"
      "Labels are assigned afresh on every scan and stay valid only while the screen does\n"
      "not change. Run from a terminal, it reports the terminal: bind it to a hotkey, or\n"
      "delay it with a sleep and switch applications.\n"
      "\n"
      "A screen scan (--strategy vision) that runs out of its time limit before it finishes\n"
      "lists what it has, and says so on the count's line; --json gives the limit as\n"
      "timed_out_ms (null when the scan finished).\n"
      "\n"
      "It takes the hints flags that decide which elements are collected (--role, --text,\n"
      "--strategy, --capture-scope, --split-word) and --label-direction.",
      "  mivo query hints\n"
      "  mivo query hints --role button,link --json\n"
      "  sleep 3; mivo query hints --strategy vision --capture-scope screen");
  // The hints flags that decide what is collected, and the label direction.
  auto flags = ModeFlags::Attach(cmd.app, domain::Mode::kHints,
                                 {"role", "text", "strategy", "capture-scope", "label-direction", "split-word"});
  auto json = AddJSON(cmd);
  // Captures cmd by reference for its parsed arguments, so the command must stay at the same
  // address until it runs.
  cmd.run = [&env = tree.env(), &cmd, flags, json]() -> derrors::Status {
    auto activation = flags->Read(env, cmd.args);
    // Flags that don't form a valid activation end the command before any request is sent.
    if (!activation) return derrors::Fail(activation.error());
    // Rendering the activation back into arguments passes the chosen flags on to the daemon's
    // query.
    return RunQuery<HintsData>(env, *json, "query-hints", modecmd::Render(*activation), PrintHints);
  };
}

}  // namespace

// One overload per answer type keeps the Decode template private to this file while RunQuery, a
// template in the header, picks the right one by type. A new answer type needs an overload here
// and in EncodeAnswer.
derrors::MaybeError DecodePayload(std::string_view data, DisplaysData& out) { return Decode(data, out); }
derrors::MaybeError DecodePayload(std::string_view data, CursorData& out) { return Decode(data, out); }
derrors::MaybeError DecodePayload(std::string_view data, std::optional<WindowData>& out) {
  // Decode leaves its destination alone on null, so without the reset an earlier window would
  // survive a reply that says none has focus.
  out.reset();
  return Decode(data, out);
}
derrors::MaybeError DecodePayload(std::string_view data, AppData& out) { return Decode(data, out); }
derrors::MaybeError DecodePayload(std::string_view data, HintsData& out) { return Decode(data, out); }
derrors::MaybeError DecodePayload(std::string_view data, SnapData& out) { return Decode(data, out); }

std::string EncodeAnswer(const DisplaysData& answer) { return EncodeText(answer); }
std::string EncodeAnswer(const CursorData& answer) { return EncodeText(answer); }
std::string EncodeAnswer(const std::optional<WindowData>& answer) { return EncodeText(answer); }
std::string EncodeAnswer(const AppData& answer) { return EncodeText(answer); }
std::string EncodeAnswer(const HintsData& answer) { return EncodeText(answer); }
std::string EncodeAnswer(const SnapData& answer) { return EncodeText(answer); }

// Fails in three separate ways, tested in order: no reply arrived, the daemon refused, or the data
// doesn't decode. The decoded record reaches the caller through the callback; nothing is printed
// here on success.
derrors::Status SendQuery(Env& env, std::string_view action, std::vector<std::string> args,
                          const std::function<derrors::MaybeError(std::string_view data)>& decode) {
  auto reply = env.Communicator().SendCommand(action, std::move(args));
  if (!reply) return derrors::Fail(reply.error());
  if (!reply->success) return cliutil::IPCCommunicator::HandleResponse(env.out, *reply);
  // A successful reply without data is read as null, giving an empty record, or no window for the
  // window query. The text may be a temporary, so decode must not keep the view after it returns.
  if (auto err = decode(reply->data.value_or("null"))) {
    return derrors::Fail(derrors::Wrap(*err, derrors::kSerializationFailed, "failed to read query response"));
  }
  return {};
}

void PrintDisplays(std::ostream& out, const DisplaysData& answer) {
  // A missing list prints nothing at all, the same as an empty one.
  if (!answer.displays) return;
  for (std::size_t i = 0; i < answer.displays->size(); ++i) {
    const DisplayData& d = (*answer.displays)[i];
    // Numbering starts at 0, and %g drops a needless fraction: a scale of 2.0 prints as 2, 1.5 as
    // 1.5.
    out << textfmt::Sprintf("%d: %s\n  Position: %d,%d\n  Size: %dx%d\n  Scale: %g\n", i, d.name, d.x, d.y,
                            d.width, d.height, d.scale);
  }
}

void PrintCursor(std::ostream& out, const CursorData& answer) {
  out << textfmt::Sprintf("Position: %d,%d\n", answer.x, answer.y);
  // Both the name and the index are needed; a reply with just one of them prints as none.
  if (answer.display && answer.display_index) {
    out << textfmt::Sprintf("Display: %d: %s\n", *answer.display_index, *answer.display);
  } else {
    out << "Display: none\n";
  }
}

void PrintWindow(std::ostream& out, const std::optional<WindowData>& answer) {
  if (!answer) {
    out << "No window has focus\n";
    return;
  }
  out << textfmt::Sprintf("Position: %d,%d\nSize: %dx%d\n", answer->x, answer->y, answer->width, answer->height);
}

void PrintApp(std::ostream& out, const AppData& answer) { out << "bundle_id: " << answer.bundle_id << '\n'; }

void PrintHints(std::ostream& out, const HintsData& answer) {
  // A missing list counts as 0, so the count's line is printed in every case.
  const std::size_t count = answer.hints ? answer.hints->size() : 0;
  if (answer.timed_out_ms) {
    // Said on the count's line: a scan cut short is not an empty screen.
    out << textfmt::Sprintf("%d hints (the scan ran out of its %d ms time limit before it finished; "
                            "raise request_timeout_ms to let it finish)\n",
                            count, *answer.timed_out_ms);
  } else {
    out << textfmt::Sprintf("%d hints\n", count);
  }
  if (!answer.hints) return;
  for (const HintData& h : *answer.hints) {
    std::string line = textfmt::Sprintf("%s %s %d,%d %dx%d", h.label, h.role, h.x, h.y, h.width, h.height);
    // The pairs hold references to the hint's own strings, so nothing is copied. Empty texts are
    // left out: a button with only a title OK ends in title="OK". The source, identifier and
    // focused members appear in --json alone.
    for (const auto& [key, text] : {std::pair<const char*, const std::string&>{"title", h.title},
                                    {"description", h.description},
                                    {"value", h.value}}) {
      if (!text.empty()) line += textfmt::Sprintf(" %s=%q", key, text);
    }
    out << line << '\n';
  }
}

// Leaves out the source and the element's rectangle, which the JSON form carries.
void PrintSnap(std::ostream& out, const SnapData& answer) {
  out << textfmt::Sprintf("Snapped to %s at %d,%d\n", answer.role, answer.x, answer.y);
}

void AddQueryCommands(Tree& tree) {
  // Skips building the whole group when the tree has no use for it, so no subcommand below may be
  // relied on to exist.
  if (!tree.Wants("query")) return;
  Command& group = tree.Add(
      nullptr, "query", "Ask the daemon what it sees right now",
      "Print what the daemon sees right now, for scripts and tools that drive Mivo.\n"
      "Positions and sizes are in the coordinates 'mivo action move_mouse' takes, so they\n"
      "can be passed straight back.\n"
      "\n"
      "  displays   the connected displays, with position, size and scale\n"
      "  cursor     the cursor position and the display that holds it\n"
      "  window     the focused window's position and size\n"
      "  app        the focused application's bundle_id\n"
      "  hints      the elements hints mode would label, with their labels\n"
      "\n"
      "Each takes --json to print its answer as a JSON object.");
  BuildPlain<DisplaysData>(
      tree, group, "displays", "List the connected displays",
      "List every connected display with its position, size and scale, in the order the\n"
      "system enumerates them. The name is the one `mivo action move_monitor --name` takes.\n"
      "Two identical monitors can share a name; their position in the list tells them\n"
      "apart.",
      "  mivo query displays\n"
      "  mivo query displays --json",
      PrintDisplays);
  BuildPlain<CursorData>(
      tree, group, "cursor", "Print the cursor position",
      "Print where the cursor is and which display holds it, named as `mivo query displays`\n"
      "lists it: by name and by position in that list. With --json both are null when no\n"
      "display holds the cursor.",
      "  mivo query cursor\n"
      "  mivo query cursor --json",
      PrintCursor);
  // The answer type is itself optional, which lets "no window" differ from a window whose bounds
  // are all zero: null gives the first, an empty object the second.
  BuildPlain<std::optional<WindowData>>(
      tree, group, "window", "Print the focused window's bounds",
      "Print the focused window's position and size. When no window has focus (the desktop\n"
      "has it) it says so, and --json prints null.",
      "  mivo query window\n"
      "  mivo query window --json",
      PrintWindow);
  BuildPlain<AppData>(
      tree, group, "app", "Print the focused application's bundle_id",
      "Print the focused application as per-application configuration names it: the exact\n"
      "string to write as bundle_id in [[app_configs]], in excluded_apps and in every\n"
      "per-mode app_configs table.",
      "  mivo query app\n"
      "  mivo query app --json",
      PrintApp);
  // Built apart from the others because its flags have to be read and sent along as arguments.
  BuildHints(tree, group);
}

}  // namespace mivo::cli
