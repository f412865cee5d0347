/*
 * Compares ToJSON's exact text for small records, using the payload tables as examples of
 * omission, null, nesting, map order and raw JSON.
 */
#include "internal/ipcwire/record.hpp"

#include <gtest/gtest.h>

#include "internal/ipcwire/payloads.hpp"

namespace mivo::ipcwire {
namespace {

TEST(RecordTest, WritesFieldsInTableOrderWithTheirOmissionRules) {
  // ok is set to false and still written, because the test for emptiness looks at the optional and
  // not at the bool inside.
  WatchLine line{.seq = 7, .event = "config_reload", .ok = false};
  EXPECT_EQ(ToJSON(line), R"({"seq":7,"event":"config_reload","ok":false})");
  // x is 0 and kept for the same reason; the unset strings and optionals leave no keys.
  line = WatchLine{.seq = 1, .event = "select", .mode = "hints", .x = 0, .y = -3, .dropped = 2};
  EXPECT_EQ(ToJSON(line), R"({"seq":1,"event":"select","mode":"hints","x":0,"y":-3,"dropped":2})");

  CursorData cursor{.x = 1, .y = 2};
  EXPECT_EQ(ToJSON(cursor), R"({"x":1,"y":2,"display":null,"display_index":null})");
  // The quotes inside the name must come out escaped.
  cursor.display = "Main \"1\"";
  cursor.display_index = 0;
  EXPECT_EQ(ToJSON(cursor), R"({"x":1,"y":2,"display":"Main \"1\"","display_index":0})");
}

TEST(RecordTest, ScalarsMapsAndRawText) {
  // B sets no width or height, and its zeros are still written.
  DisplaysData displays{{{.name = "A", .width = 10, .height = 5, .scale = 2}, {.name = "B", .scale = 1.5}}};
  EXPECT_EQ(ToJSON(displays),
            R"({"displays":[{"name":"A","x":0,"y":0,"width":10,"height":5,"scale":2},)"
            R"({"name":"B","x":0,"y":0,"width":0,"height":0,"scale":1.5}]})");
  StatusData status;
  // Inserted in descending order to show that the output is sorted.
  status.capabilities = {{"zeta", "z"}, {"alpha", "a"}};
  status.saved_cursor_slots["w"] = {3, 4};
  const std::string text = ToJSON(status);
  EXPECT_NE(text.find(R"("capabilities":{"alpha":"a","zeta":"z"})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("saved_cursor_slots":{"w":{"x":3,"y":4}})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("cursor_follow_selection":null)"), std::string::npos) << text;

  Response r{.protocol = 1, .success = true, .data = R"({"a":1})"};
  EXPECT_EQ(ToJSON(r), R"({"protocol":1,"success":true,"data":{"a":1}})");
  // Empty but present raw text becomes null; pasting it in as it is would leave no value after the
  // colon.
  r.data = "";
  EXPECT_EQ(ToJSON(r), R"({"protocol":1,"success":true,"data":null})");
  // Bytes that are not UTF-8 never break a reply.
  EXPECT_EQ(ToJSON(AppData{"\xff"}), "{\"bundle_id\":\"\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace mivo::ipcwire
