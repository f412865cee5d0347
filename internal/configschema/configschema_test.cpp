/*
 * Tests the rendered schema in two ways. Some tests compare the text and chosen parts of the
 * parsed JSON directly; the last one hands the schema and a set of sample documents to an external
 * Python validator and compares its verdicts with the expected ones. That test is skipped where
 * the Python module is missing, so only the direct checks are certain to run.
 */
#include "internal/configschema/configschema.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/config/derived.hpp"
#include "internal/config/loader/loader.hpp"

namespace mivo::configschema {
namespace {

using nlohmann::json;

// Parses the rendered text again, so that the tests compare structure and not formatting.
json Schema() {
  auto text = Render();
  EXPECT_TRUE(text.has_value());
  return json::parse(*text);
}

TEST(Render, SortedTwoSpaceJSONWithOneTrailingLineFeed) {
  auto text = Render();
  ASSERT_TRUE(text.has_value()) << text.error().Text();
  // Keeps the size() - 2 index below in range.
  ASSERT_GE(text->size(), 2u);
  EXPECT_EQ(text->back(), '\n');
  EXPECT_NE((*text)[text->size() - 2], '\n');
  // Parsing and dumping again must give the same bytes, which pins the indent, the key order and
  // the final line feed at once.
  EXPECT_EQ(json::parse(*text).dump(2) + "\n", *text);  // nlohmann sorts keys
  // $ sorts before the letters, and $id before $schema, so $id has to be the first key.
  EXPECT_THAT(*text, ::testing::StartsWith("{\n  \"$id\": "));
}

TEST(Render, DescribesTheSpecialShapes) {
  const json s = Schema();
  EXPECT_EQ(s["$schema"], "http://json-schema.org/draft-07/schema#");
  EXPECT_EQ(s["additionalProperties"], false);
  const json& general = s["properties"]["general"]["properties"];
  const json string_array = {{"type", "array"}, {"items", {{"type", "string"}}}};
  // Index 0 of oneOf is the bare value and index 1 the object keyed by platform, in the order
  // PerPlatform writes them.
  EXPECT_EQ(general["shell"]["oneOf"][0], string_array);
  EXPECT_EQ(general["shell"]["oneOf"][1]["properties"]["windows"], string_array);
  EXPECT_EQ(general["shell"]["oneOf"][1]["additionalProperties"], false);
  const json hotkeys = {{"type", "object"}, {"additionalProperties", {{"$ref", "#/definitions/steps"}}}};
  EXPECT_EQ(s["properties"]["hints"]["properties"]["hotkeys"], hotkeys);
  // value() answers null for a missing key, so a wrong shape fails the comparison; operator[] on a
  // const object requires the key to exist.
  EXPECT_EQ(s["properties"]["hotkeys"].value("additionalProperties", json()), hotkeys["additionalProperties"]);
  EXPECT_EQ(s["properties"]["app_configs"]["items"]["properties"]["ignore_clickable_check"],
            json({{"type", "boolean"}}));
  EXPECT_THAT(s["properties"]["app_configs"]["description"].get<std::string>(),
              ::testing::EndsWith("#per-app-global-hotkey-overrides"));
  EXPECT_THAT(s["properties"]["hints"]["description"].get<std::string>(), ::testing::EndsWith("#hints"));
}

TEST(URL, PinsReleaseVersionsOnly) {
  const std::string release = URL("v1.64.0");
  EXPECT_THAT(release, ::testing::HasSubstr("/v1.64.0/schemas/config.schema.json"));
  // A -dirty suffix still maps to the release tag, while the loop below shows that a release
  // candidate, or a version without the leading v, goes to main.
  EXPECT_EQ(URL("v1.64.0-dirty"), release);
  for (const std::string v : {"v1.64.0-rc1", "1.64.0", ""}) {
    EXPECT_THAT(URL(v), ::testing::HasSubstr("/main/schemas/config.schema.json")) << v;
  }
}

// Checks documents against the schema with the Python jsonschema module, a
// real draft-07 validator, in one run for all documents.
std::vector<bool> ValidWithPython(const std::vector<json>& documents) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() / ("mivo-schema-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before Python opens it.
  std::ofstream(dir / "schema.json") << *Render();
  std::ofstream(dir / "docs.json") << json(documents).dump();
  const std::string cmd =
      "python3 -c 'import json,sys,jsonschema\n"
      "s=json.load(open(sys.argv[1])); jsonschema.Draft7Validator.check_schema(s); v=jsonschema.Draft7Validator(s)\n"
      "print(\"\".join(\"1\" if v.is_valid(d) else \"0\" for d in json.load(open(sys.argv[2]))))' " +
      (dir / "schema.json").string() + " " + (dir / "docs.json").string() + " > " + (dir / "out.txt").string();
  // Stays empty when the command fails. The caller expects one entry per document, so a failed run
  // shows up as a mismatch and not as a pass.
  std::vector<bool> out;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream in(dir / "out.txt");
    std::string line;
    std::getline(in, line);
    // The script prints one digit per document in input order: 101 becomes true, false, true.
    for (char c : line) out.push_back(c == '1');
  }
  std::filesystem::remove_all(dir);
  return out;
}

TEST(Render, RealValidatorAcceptsDefaultsAndRefusesMistakes) {
  if (std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 jsonschema is not installed";
  }
  const json defaults = json::parse(loader::DocumentJSON(config::DefaultConfig()));
  std::vector<json> docs;
  std::vector<bool> expected;
  // Fills both lists together, so that a document and its expected verdict share an index.
  auto add = [&](json doc, bool valid) {
    docs.push_back(std::move(doc));
    expected.push_back(valid);
  };
  add(defaults, true);
  // Each refused document starts from a fresh copy of the defaults and changes one thing, so a
  // refusal can only come from that change.
  json unknown = defaults;
  unknown["hints"]["no_such_option"] = 1;
  add(unknown, false);
  json unknown_top = defaults;
  unknown_top["extra"] = json::object();
  add(unknown_top, false);
  json wrong_type = defaults;
  wrong_type["hints"]["max_depth"] = "deep";
  add(wrong_type, false);
  json palette_alpha = defaults;
  // Eight hex digits are fine for an ordinary colour but not in a palette, which uses the
  // solid_color definition.
  palette_alpha["theme"]["light"]["accent"] = "#FF465FBC";
  add(palette_alpha, false);
  json pair = defaults;
  // Exercises the alternative forms together: a light/dark pair with 3 and 8 digits, and plain
  // strings in the two settings below.
  pair["hints"]["ui"]["text_color"] = {{"light", "#111"}, {"dark", "#22222222"}};
  pair["general"]["kb_layout_to_use"] = "ABC";
  pair["hooks"]["on_ready"] = "idle";
  add(pair, true);
  // Reuses the document just accepted; the extra key alone must turn the verdict, because the pair
  // object is closed.
  pair["hints"]["ui"]["text_color"]["dim"] = "#333";
  add(pair, false);
  EXPECT_EQ(ValidWithPython(docs), expected);
}

}  // namespace
}  // namespace mivo::configschema
