/*
 * Checks the property-list reader from both sides: one document that mixes the value kinds must
 * come back with exact values, and a row of damaged or ill-typed inputs must give none. The sample
 * text is parsed whole, cut in half as a malformed case, and written to disk for the file reader.
 * Only the last test touches the file system, and it removes its directory at the end.
 */
#include "macshim/foundation/plist.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace macshim::foundation {
namespace {

// The data element is broken over indented lines, so the Blob check also proves that white space
// inside it is skipped.
constexpr std::string_view kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.example.web</string>
  <key>LSTemplateApplication</key><true/>
  <key>Count</key><integer>-3</integer>
  <key>Ratio</key><real>0.5</real>
  <key>Blob</key><data>
    aGVs
    bG8=
  </data>
  <key>Since</key><date>2001-01-02T00:00:00Z</date>
  <key>CFBundleURLTypes</key>
  <array>
    <dict>
      <key>CFBundleURLSchemes</key><array><string>HTTPS</string><string>mailto</string></array>
    </dict>
  </array>
</dict>
</plist>)";

TEST(PlistTest, ReadsAnXmlDictionaryWithNestedValues) {
  const auto dict = DictionaryWithData(kInfo);
  // An assertion that stops the test, since the lines below dereference the optional.
  ASSERT_TRUE(dict.has_value());
  EXPECT_EQ(*dict->at("CFBundleIdentifier").As<std::string>(), "com.example.web");
  EXPECT_TRUE(*dict->at("LSTemplateApplication").As<bool>());
  EXPECT_EQ(*dict->at("Count").As<std::int64_t>(), -3);
  EXPECT_EQ(*dict->at("Ratio").As<double>(), 0.5);
  EXPECT_EQ(dict->at("Blob").As<PlistValue::Data>()->bytes, "hello");
  // One day after the reference date: 24 * 3600 = 86400 seconds.
  EXPECT_EQ(dict->at("Since").As<PlistValue::Date>()->seconds, 86400);
  const auto* types = dict->at("CFBundleURLTypes").As<PlistValue::Array>();
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(types->size(), 1u);
  const auto& schemes = *types->front().As<PlistValue::Dictionary>()->at("CFBundleURLSchemes").As<PlistValue::Array>();
  ASSERT_EQ(schemes.size(), 2u);
  EXPECT_EQ(*schemes[0].As<std::string>(), "HTTPS");
}

TEST(PlistTest, WhatIsNoWellFormedDictionaryGivesNone) {
  auto plist = [](std::string body) { return R"(<?xml version="1.0"?><plist version="1.0">)" + body + "</plist>"; };
  // Balanced tags 300 levels deep, past the limit of 256, so depth alone is the reason to refuse
  // it.
  std::string deep = "<dict><key>k</key>";
  for (int i = 0; i < 300; ++i) deep += "<array>";
  for (int i = 0; i < 300; ++i) deep += "</array>";
  deep += "</dict>";
  // The binary sample gives its length, 8 letters plus 3 bytes, to the string constructor. The
  // 20-digit integer is beyond the 64-bit maximum of about 9.2e18.
  const std::string cases[] = {
      "",
      "not a property list",
      std::string("bplist00\xd1\x01\x02", 11),
      std::string(kInfo.substr(0, kInfo.size() / 2)),
      plist("<array><string>a</string></array>"),
      plist(deep),
      plist("<dict><key>dangling</key></dict>"),
      plist("<dict><string>value without key</string></dict>"),
      plist("<dict><key>a</key><key>b</key><true/></dict>"),
      plist("<dict><key>n</key><integer>99999999999999999999</integer></dict>"),
      plist("<dict><key>n</key><integer>12abc</integer></dict>"),
      plist("<dict><key>d</key><data>!!</data></dict>"),
      plist("<dict><key>d</key><date>yesterday</date></dict>"),
      plist("<dict><key>s</key><string><b>bold</b></string></dict>"),
      plist("<dict><key>x</key><unknown/></dict>"),
      plist("<dict></dict><dict></dict>"),
  };
  for (const std::string& bytes : cases) {
    // The message is cut to 80 bytes because the deep case runs to thousands.
    EXPECT_FALSE(DictionaryWithData(bytes).has_value()) << bytes.substr(0, 80);
  }
  // The counter-check: the same wrapper around an empty dictionary is accepted, so the refusals
  // above come from the bodies.
  EXPECT_TRUE(DictionaryWithData(plist("<dict/>")).has_value());
}

TEST(PlistTest, ReadsAFileAndRefusesAMissingOne) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "plist_test";
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read.
  std::ofstream(dir / "Info.plist") << kInfo;
  EXPECT_TRUE(DictionaryWithContentsOfFile((dir / "Info.plist").string()).has_value());
  EXPECT_FALSE(DictionaryWithContentsOfFile((dir / "missing.plist").string()).has_value());
  EXPECT_FALSE(DictionaryWithContentsOfFile(dir.string()).has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace macshim::foundation
