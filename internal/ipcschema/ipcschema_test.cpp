/*
 * Checks the rendered schema by parsing it back and looking at chosen places, so most tests do not
 * depend on layout; one compares the raw text of two renderings. The last test encodes real
 * records and compares their keys with the schema's properties, which ties the writer and the
 * schema together.
 */
#include "internal/ipcschema/ipcschema.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/adapter/ipc/protocol.hpp"
#include "internal/describe/describe.hpp"
#include "internal/describe/fields.hpp"
#include "internal/ipcwire/payloads.hpp"

namespace mivo::ipcschema {
namespace {

using json = nlohmann::json;

json Document() {
  // A failed Render is reported with its error text before the result is read.
  auto text = Render();
  EXPECT_TRUE(text) << text.error().Text();
  return json::parse(*text);
}

TEST(SchemaTest, TheDocumentAndItsDefinitions) {
  const json doc = Document();
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  // The parsed object iterates in lexical order, and "$" sorts before the letters, so $id and
  // $schema come first.
  EXPECT_EQ(keys, (std::vector<std::string>{"$id", "$schema", "definitions", "description", "title"}));
  EXPECT_EQ(doc["$schema"], "http://json-schema.org/draft-07/schema#");
  EXPECT_EQ(doc["$id"], "https://raw.githubusercontent.com/zarvane/mivo/main/schemas/ipc.schema.json");
  EXPECT_EQ(doc["title"], "Mivo IPC");

  const json& defs = doc["definitions"];
  // Fourteen entries from the table plus the hand-written config. A new definition must raise this
  // number.
  EXPECT_EQ(defs.size(), 15u);
  for (const auto& [name, def] : defs.items()) {
    EXPECT_TRUE(def.contains("description")) << name;
    // Comparing two booleans checks both directions: query_window must have anyOf, and no other
    // definition may have it at its top level. The next check does the same for request and its
    // closed set of properties.
    EXPECT_EQ(def.contains("anyOf"), name == "query_window") << name;
    EXPECT_EQ(def.contains("additionalProperties") && def["additionalProperties"] == false, name == "request")
        << name;
  }
  EXPECT_EQ(defs["config"]["$ref"], "config.schema.json");
  EXPECT_EQ(defs["query_window"]["anyOf"][1], json({{"type", "null"}}));
}

TEST(SchemaTest, RequiredFieldsAndNullAlternatives) {
  const json defs = Document()["definitions"];
  // action is the one field of the request table without omitempty.
  EXPECT_EQ(defs["request"]["required"], json({"action"}));
  EXPECT_EQ(defs["request"]["properties"]["args"], json::parse(R"({"type":"array","items":{"type":"string"}})"));
  EXPECT_EQ(defs["response"]["required"], json({"protocol", "success"}));
  // data is raw JSON, so its schema is empty and admits any value.
  EXPECT_EQ(defs["response"]["properties"]["data"], json::object());

  const json& watch = defs["watch_line"];
  EXPECT_EQ(watch["required"], json({"seq", "event"}));
  // ok is optional but flagged omitempty, so it is a plain boolean without a null alternative.
  EXPECT_EQ(watch["properties"]["ok"], json({{"type", "boolean"}}));
  EXPECT_EQ(watch["properties"]["status"]["type"], "object");

  const json& status = defs["status"];
  EXPECT_NE(std::find(status["required"].begin(), status["required"].end(), "cursor_follow_selection"),
            status["required"].end());
  // The opposite case: optional without omitempty, so the key is required and its value may be
  // null.
  EXPECT_EQ(status["properties"]["cursor_follow_selection"],
            json::parse(R"({"anyOf":[{"type":"boolean"},{"type":"null"}]})"));
  // Reaches through a map to the record it holds.
  EXPECT_EQ(status["properties"]["saved_cursor_slots"]["additionalProperties"]["required"], json({"x", "y"}));
  EXPECT_EQ(defs["query_displays"]["properties"]["displays"]["items"]["properties"]["scale"],
            json({{"type", "number"}}));
}

TEST(SchemaTest, RendersTheSameBytesEveryTime) {
  auto first = Render();
  auto second = Render();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_TRUE(first->ends_with("}\n"));
  // Two spaces before the key show the indentation.
  EXPECT_NE(first->find("\n  \"definitions\": {\n"), std::string::npos);
}

// What the socket writes and what the schema lists are one table: every key
// a fully set record writes is a property of its definition.
TEST(SchemaTest, WrittenKeysAreTheSchemasProperties) {
  // Both sides are parsed JSON, so their keys come out sorted and the order within a table is not
  // compared here.
  const json defs = Document()["definitions"];
  const auto keys_of = [](const json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  };
  // Each field flagged omitempty needs a non-empty value; otherwise its key is not written and the
  // lists differ. A field added to the table has to be set here too.
  const json request =
      json::parse(ipc::EncodeCommand({.version = "v", .protocol = 1, .action = "a", .args = {"x"}}).value());
  EXPECT_EQ(keys_of(request), keys_of(defs["request"]["properties"]));
  const json response = json::parse(
      ipc::EncodeResponse({.version = "v", .protocol = 1, .success = true, .message = "m", .code = "OK", .data = "1"}));
  EXPECT_EQ(keys_of(response), keys_of(defs["response"]["properties"]));
  const json manifest = json::parse(describe::ToJSON(describe::Manifest()));
  EXPECT_EQ(keys_of(manifest), keys_of(defs["describe"]["properties"]));
  // Looks one level down, at the first mode flag, so the manifest must list at least one.
  EXPECT_EQ(keys_of(manifest["mode_flags"][0]), keys_of(defs["describe"]["properties"]["mode_flags"]["items"]["properties"]));
}

}  // namespace
}  // namespace mivo::ipcschema
