/*
 * Turns commands and responses into JSON text and back, and finds where a JSON value ends while
 * its bytes are still arriving. Decoding passes through ParseValue, which lets ValueScanner check
 * the nesting and find the end before the JSON library parses that stretch, and then allows only
 * white space after it. The command decoder rejects keys it does not know, while the response
 * decoder picks out the ones it knows and skips the rest. A ValueScanner keeps its state between
 * calls and serves one value: Feed takes the pieces, Finish reports the end of input.
 */
#include "internal/adapter/ipc/protocol.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "internal/ipcwire/payloads.hpp"
#include "internal/textfmt/textfmt.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::ipc {
namespace {

using json = nlohmann::json;

derrors::Error DecodeError(std::string text) { return derrors::Error::Plain(std::move(text)); }

std::string KindName(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "bool";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "number";
    case json::value_t::string: return "string";
    case json::value_t::array: return "array";
    case json::value_t::object: return "object";
    default: return "value";
  }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One JSON value, alone: white space may follow it, nothing else.
derrors::Result<json> ParseValue(std::string_view text) {
  ValueScanner scanner;
  auto state = scanner.Feed(text);
  // A bare number such as 42 has no closing character, so only the end of the text completes it.
  // For a cut-off object the same call yields the error.
  if (state == ValueScanner::State::kIncomplete) state = scanner.Finish();
  if (state == ValueScanner::State::kError) return derrors::Fail(DecodeError(scanner.Error()));
  const std::string_view head = text.substr(0, scanner.End());
  // Exceptions are off, so bad syntax comes back as a discarded value. The scanner counts brackets
  // without comparing their kinds: "[}" gets past it and is refused here.
  json value = json::parse(head.begin(), head.end(), nullptr, false);
  if (value.is_discarded()) return derrors::Fail(DecodeError("invalid JSON"));
  const std::string_view rest = text.substr(scanner.End());
  if (auto extra = std::find_if_not(rest.begin(), rest.end(), IsSpace); extra != rest.end()) {
    return derrors::Fail(
        DecodeError(textfmt::Sprintf("invalid character %q after top-level value", std::string(1, *extra))));
  }
  return value;
}

}  // namespace

std::string OversizedCommandMessage() {
  return textfmt::Sprintf("command exceeds the %d byte limit", kMaxCommandBytes);
}

derrors::Error NotUTF8Error(std::string_view what, std::string_view text) {
  return derrors::Newf(derrors::kInvalidInput,
                       "%s %q is not valid UTF-8: a request to the daemon carries only UTF-8 text, so it would "
                       "arrive changed",
                       what, text);
}

// The writer of the records' field tables, which the protocol schema reads
// too.
derrors::Result<std::string> EncodeCommand(const Command& command) {
  const std::pair<std::string_view, const std::string*> named[] = {{"version", &command.version},
                                                                   {"action", &command.action}};
  // Checked in this order, the first bad string is the one named: version, then action, then the
  // arguments.
  for (const auto& [what, text] : named) {
    if (!sorn::unicode::ValidUtf8(*text)) return derrors::Fail(NotUTF8Error(what, *text));
  }
  for (const std::string& arg : command.args) {
    if (!sorn::unicode::ValidUtf8(arg)) return derrors::Fail(NotUTF8Error("argument", arg));
  }
  std::string text = ipcwire::ToJSON(command);
  // The limit applies to the encoded text, so keys, quotes and escapes count towards it as well as
  // the strings.
  if (text.size() > kMaxCommandBytes) {
    return derrors::Fail(derrors::New(derrors::kInvalidInput, OversizedCommandMessage()));
  }
  return text;
}

std::string EncodeResponse(const Response& response) { return ipcwire::ToJSON(response); }

derrors::Result<Command> DecodeCommand(std::string_view text) {
  auto parsed = ParseValue(text);
  if (!parsed) return derrors::Fail(parsed.error());
  const json& v = *parsed;
  if (!v.is_object()) return derrors::Fail(DecodeError("cannot decode " + KindName(v) + " into a command"));
  // Every request names its command: a missing or null action is refused
  // rather than handed on as an empty one.
  if (auto action = v.find("action"); action == v.end() || action->is_null()) {
    return derrors::Fail(DecodeError("missing field \"action\""));
  }
  Command command;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    const json& value = it.value();
    // A null counts as an absent field and leaves the default, but only under a known key; an
    // unknown key is refused even when its value is null. A null action never gets this far.
    if (value.is_null()) {
      if (k != "version" && k != "protocol" && k != "action" && k != "args") {
        return derrors::Fail(DecodeError(textfmt::Sprintf("unknown field %q", k)));
      }
      continue;
    }
    if (k == "version" || k == "action") {
      if (!value.is_string()) {
        return derrors::Fail(DecodeError(textfmt::Sprintf("field %q must be a string, not %s", k, KindName(value))));
      }
      (k == "version" ? command.version : command.action) = value.get<std::string>();
    } else if (k == "protocol") {
      if (value.is_number_integer()) {
        command.protocol = value.get<std::int64_t>();
      } else if (value.is_number_unsigned()) {
        return derrors::Fail(DecodeError("field \"protocol\" is out of range"));
      } else {
        return derrors::Fail(DecodeError(textfmt::Sprintf("field %q must be an integer, not %s", k, KindName(value))));
      }
    } else if (k == "args") {
      if (!value.is_array()) {
        return derrors::Fail(DecodeError(textfmt::Sprintf("field %q must be an array of strings, not %s", k, KindName(value))));
      }
      for (const json& arg : value) {
        if (!arg.is_string()) {
          return derrors::Fail(DecodeError(textfmt::Sprintf("field %q must hold only strings, not %s", k, KindName(arg))));
        }
        command.args.push_back(arg.get<std::string>());
      }
    } else {
      return derrors::Fail(DecodeError(textfmt::Sprintf("unknown field %q", k)));
    }
  }
  return command;
}

derrors::Result<Response> DecodeResponse(std::string_view text) {
  auto parsed = ParseValue(text);
  if (!parsed) return derrors::Fail(parsed.error());
  const json& v = *parsed;
  if (!v.is_object()) return derrors::Fail(DecodeError("cannot decode " + KindName(v) + " into a response"));
  Response r;
  // Copies one optional string field. An absent or null key leaves the default and still succeeds;
  // only a value of another type fails, and that ends the decoding.
  auto string_of = [&](const char* key, std::string& into) -> derrors::Status {
    if (auto it = v.find(key); it != v.end() && !it->is_null()) {
      if (!it->is_string()) return derrors::Fail(DecodeError(textfmt::Sprintf("field %q must be a string", key)));
      into = it->get<std::string>();
    }
    return {};
  };
  if (auto ok = string_of("version", r.version); !ok) return derrors::Fail(ok.error());
  if (auto ok = string_of("message", r.message); !ok) return derrors::Fail(ok.error());
  if (auto ok = string_of("code", r.code); !ok) return derrors::Fail(ok.error());
  if (auto it = v.find("protocol"); it != v.end() && !it->is_null()) {
    if (!it->is_number_integer()) return derrors::Fail(DecodeError("field \"protocol\" must be an integer"));
    r.protocol = it->get<std::int64_t>();
  }
  if (auto it = v.find("success"); it != v.end() && !it->is_null()) {
    if (!it->is_boolean()) return derrors::Fail(DecodeError("field \"success\" must be a boolean"));
    r.success = it->get<bool>();
  }
  // Unlike the other fields, data has no null check: a null is stored as the text "null", and only
  // an absent key leaves the field alone. The text is written anew, compact and with sorted object
  // keys, so {"b": 1, "a": 2} becomes {"a":2,"b":1}.
  if (auto it = v.find("data"); it != v.end()) r.data = it->dump();
  return r;
}

ValueScanner::State ValueScanner::Fail(std::string message) {
  state_ = State::kError;
  error_ = std::move(message);
  return state_;
}

// Goes through the bytes once and keeps its position in members, so a value may be split anywhere
// between calls, even between a backslash and the character it escapes.
ValueScanner::State ValueScanner::Feed(std::string_view bytes) {
  // Completion and failure are final: later bytes are neither looked at nor counted.
  if (state_ != State::kIncomplete) return state_;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // Counts over all calls and includes leading white space, so End() is an offset from the first
    // byte ever fed.
    ++consumed_;
    if (!started_) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      started_ = true;
      if (c == '{' || c == '[') {
        depth_ = 1;
        continue;
      }
      if (c == '"') {
        in_string_ = true;
        continue;
      }
      if (c == '}' || c == ']' || c == ',' || c == ':') return Fail(textfmt::Sprintf("invalid character %q looking for beginning of value", std::string(1, c)));
      scalar_ = true;
      continue;
    }
    if (scalar_) {
      // A number or literal is ended by the character after it, which is not part of it: for "42 "
      // the space is byte 3 and the end is 2. Whether the characters form a valid literal is left
      // to the parser.
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '{' || c == '[' || c == '"' || c == ',' ||
          c == '}' || c == ']') {
        end_ = consumed_ - 1;
        state_ = State::kComplete;
        return state_;
      }
      continue;
    }
    if (in_string_) {
      // The character after a backslash is skipped unseen, so an escaped quote does not close the
      // string and a second backslash does not start another escape.
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
        // At depth 0 the string is itself the whole value; deeper down it is only a key or an
        // element.
        if (depth_ == 0) {
          end_ = consumed_;
          state_ = State::kComplete;
          return state_;
        }
      }
      continue;
    }
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      // With the default bound of 64, the 64th open bracket is accepted and the 65th fails.
      if (++depth_ > max_depth_) return Fail(textfmt::Sprintf("nesting exceeds %d levels", max_depth_));
    } else if (c == '}' || c == ']') {
      if (--depth_ == 0) {
        end_ = consumed_;
        state_ = State::kComplete;
        return state_;
      }
    }
  }
  return state_;
}

ValueScanner::State ValueScanner::Finish() {
  if (state_ != State::kIncomplete) return state_;
  // Only a bare number or literal can end with the input. Empty input, white space alone, an open
  // string and an open bracket all fall through to the error.
  if (started_ && scalar_) {
    end_ = consumed_;
    state_ = State::kComplete;
    return state_;
  }
  return Fail("unexpected end of JSON input");
}

}  // namespace mivo::ipc
