/*
 * Pins the exact JSON text of requests and replies, the wording of decoding errors and the
 * behaviour of the scanner. Most checks compare whole strings, so a changed key order, a newly
 * written empty field or a reworded message fails here. Requests and replies are held to different
 * rules: a request must survive unchanged or be refused, while a reply may have bad bytes replaced
 * and may carry unknown keys.
 */
#include "internal/adapter/ipc/protocol.hpp"

#include <gtest/gtest.h>

namespace mivo::ipc {
namespace {

TEST(Protocol, EncodesKeysInOrderAndOmitsEmptyOnes) {
  Command status;
  status.version = "v1";
  status.action = "status";
  EXPECT_EQ(EncodeCommand(status).value(), R"({"version":"v1","action":"status"})");
  // The empty version is left out while the protocol, now 1, appears; in the request above it was
  // 0 and was omitted. The quotes inside the argument must come out escaped.
  Command full{"", 1, "hints", {"--action", "left \"click\""}};
  EXPECT_EQ(EncodeCommand(full).value(), R"({"protocol":1,"action":"hints","args":["--action","left \"click\""]})");

  Response refusal = Refusal("no", kCodeInvalidInput);
  refusal.protocol = 1;
  EXPECT_EQ(EncodeResponse(refusal), R"({"protocol":1,"success":false,"message":"no","code":"ERR_INVALID_INPUT"})");
  Response ok = OkResponse("fine", R"({"a":1})");
  ok.version = "dev";
  ok.protocol = 1;
  EXPECT_EQ(EncodeResponse(ok), R"({"version":"dev","protocol":1,"success":true,"message":"fine","code":"OK","data":{"a":1}})");
}

// A request is written as it is or not at all; a reply is only shown, and
// keeps its replacement characters.
TEST(Protocol, ARequestIsWrittenUnchangedOrRefused) {
  const std::string why =
      " is not valid UTF-8: a request to the daemon carries only UTF-8 text, so it would arrive changed";
  const struct {
    Command command;
    std::string error;  // empty: written, every string as it is
  } cases[] = {
      {{"", 0, "run", {"exec touch a\xff" "b"}}, "[INVALID_INPUT] argument \"exec touch a\\xffb\"" + why},
      {{"", 0, "config-set", {"logging.log_file", "/tmp/log\xC3"}}, "[INVALID_INPUT] argument \"/tmp/log\\xc3\"" + why},
      {{"", 0, "run", {"ok", "\xED\xA0\x80"}}, "[INVALID_INPUT] argument \"\\xed\\xa0\\x80\"" + why},  // a surrogate
      {{"", 0, "run", {"\xC0\xAF"}}, "[INVALID_INPUT] argument \"\\xc0\\xaf\"" + why},  // an overlong "/"
      {{"", 0, "st\xFF", {}}, "[INVALID_INPUT] action \"st\\xff\"" + why},
      {{"v\x80", 0, "status", {}}, "[INVALID_INPUT] version \"v\\x80\"" + why},
      {{"", 0, "run", {"exec touch caf\xC3\xA9 \xF0\x9D\x84\x9E \xEF\xBF\xBD"}}, ""},
  };
  for (const auto& c : cases) {
    auto text = EncodeCommand(c.command);
    if (c.error.empty()) {
      ASSERT_TRUE(text) << text.error();
      // Decoding the written text must give back an equal command, which shows that no character
      // was altered on the way, a genuine U+FFFD included.
      EXPECT_EQ(DecodeCommand(*text).value(), c.command);
      continue;
    }
    ASSERT_FALSE(text) << *text;
    EXPECT_EQ(text.error().Text(), c.error);
  }
  Response reply = OkResponse("caf\xC3\xA9 a\xFF" "b");
  // The lone byte FF becomes the three bytes EF BF BD, while the valid two-byte character before
  // it is kept.
  EXPECT_EQ(EncodeResponse(reply),
            "{\"protocol\":0,\"success\":true,\"message\":\"caf\xC3\xA9 a\xEF\xBF\xBD" "b\",\"code\":\"OK\"}");
}

// The request the server would read whole is the longest the writer writes;
// one byte more is refused with the server's own words.
TEST(Protocol, ARequestBeyondTheServersLimitIsRefused) {
  // Measures the text around one empty argument. {"action":"run","args":[""]} is 28 bytes, so
  // 65508 letters fill the limit of 65536 exactly; the letter a needs no escape and adds one byte
  // each.
  const std::size_t overhead = EncodeCommand({"", 0, "run", {""}})->size();
  Command longest{"", 0, "run", {std::string(kMaxCommandBytes - overhead, 'a')}};
  EXPECT_EQ(EncodeCommand(longest)->size(), kMaxCommandBytes);
  longest.args[0] += 'a';
  auto refused = EncodeCommand(longest);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "[INVALID_INPUT] command exceeds the 65536 byte limit");
  EXPECT_EQ(refused.error().Message(), OversizedCommandMessage());
}

TEST(Protocol, DecodeCommandIsStrict) {
  EXPECT_EQ(DecodeCommand(R"({"action":"ping"})").value(), (Command{"", 0, "ping", {}}));
  EXPECT_EQ(DecodeCommand(R"({"version":null,"action":"a","args":["x"]})").value(), (Command{"", 0, "a", {"x"}}));
  // All four JSON white space characters may follow the value.
  EXPECT_EQ(DecodeCommand("{\"action\":\"a\"} \r\n\t").value(), (Command{"", 0, "a", {}}));
  EXPECT_EQ(DecodeCommand(R"({"action":""})").value(), (Command{"", 0, "", {}}));  // named, if by nothing
  // The cases cover each stage of decoding: input that ends too early, bytes left over after the
  // value, a value that is not an object, and faults in single fields.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"action":"ping","extra":1})", R"(unknown field "extra")"},
      {R"({"action":5})", R"(field "action" must be a string, not number)"},
      {R"({"action":"a","protocol":1.5})", R"(field "protocol" must be an integer, not number)"},
      {R"({"action":"a","args":[1]})", R"(field "args" must hold only strings, not number)"},
      {R"([1,2])", "cannot decode array into a command"},
      {R"({"action":)", "unexpected end of JSON input"},
      {R"({"version":"v1"})", R"(missing field "action")"},
      {R"({"action":null,"args":["x"]})", R"(missing field "action")"},
      {R"({"action":"ping"}garbage)", R"(invalid character "g" after top-level value)"},
      {R"({"action":"ping"} {"action":"stop"})", R"(invalid character "{" after top-level value)"},
      {"{\"action\":\"ping\"}\n\x01", R"(invalid character "\x01" after top-level value)"},
  };
  for (const auto& [text, want] : refused) {
    auto got = DecodeCommand(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().Text(), want) << text;
  }
}

TEST(Protocol, DecodeResponseIgnoresUnknownKeys) {
  auto r = DecodeResponse(R"({"version":"v","protocol":1,"success":true,"message":"m","code":"OK","data":[1,2],"new":true})");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->success);
  EXPECT_EQ(r->data, "[1,2]");
  EXPECT_EQ(r->version, "v");
}

TEST(ValueScanner, FindsValueEndsAndBoundsDepth) {
  ValueScanner object;
  // The braces and the escaped quote inside the string must not affect the depth. The end is 26,
  // which counts the two leading spaces but not the text after the object.
  EXPECT_EQ(object.Feed(R"(  {"a":"}\"{", "b":[1,{}]} trailing)"), ValueScanner::State::kComplete);
  EXPECT_EQ(object.End(), std::string_view(R"(  {"a":"}\"{", "b":[1,{}]})").size());

  ValueScanner pieces;
  // The split falls inside a key, so the scanner has to remember between calls that it is within a
  // string.
  EXPECT_EQ(pieces.Feed(R"({"act)"), ValueScanner::State::kIncomplete);
  EXPECT_EQ(pieces.Feed(R"(ion":"x"})"), ValueScanner::State::kComplete);

  ValueScanner deep;
  EXPECT_EQ(deep.Feed(std::string(10000, '[')), ValueScanner::State::kError);
  EXPECT_EQ(deep.Error(), "nesting exceeds 64 levels");

  ValueScanner number;
  // More digits could still follow, so the number stays incomplete until Finish says that the
  // input is over.
  EXPECT_EQ(number.Feed("42"), ValueScanner::State::kIncomplete);
  EXPECT_EQ(number.Finish(), ValueScanner::State::kComplete);
  ValueScanner empty;
  EXPECT_EQ(empty.Finish(), ValueScanner::State::kError);
}

TEST(Protocol, BuildVersionDefaultsToDev) {
  SetBuildVersion("");
  EXPECT_EQ(BuildVersion(), "dev");
  SetBuildVersion("v1.64.0");
  EXPECT_EQ(BuildVersion(), "v1.64.0");
  // The version is shared by the whole process, so the default is restored for tests that run
  // later.
  SetBuildVersion("");
}

}  // namespace
}  // namespace mivo::ipc
