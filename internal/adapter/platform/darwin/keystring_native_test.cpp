/*
 * Checks the chord grammar and the search for the key that types a character, on a simulated
 * desktop with a U.S. and a German layout. Each test sets its reference layout first, because the
 * expected key codes depend on it. Most chords go through the application-side ParseKeyString and
 * so cover the native parser beneath it as well.
 */
#include "internal/adapter/platform/darwin/keystring_native.hpp"

#include <gtest/gtest.h>

#include "internal/adapter/platform/darwin/keymap.hpp"
#include "internal/adapter/platform/darwin/keymap_native.hpp"
#include "internal/adapter/platform/darwin/keystring.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::platform::darwin {
namespace {

constexpr std::string_view kDesktop = R"({
  "screens": [{"frame": [0, 0, 1440, 900]}],
  "input_sources": [
    {"id": "com.apple.keylayout.US", "name": "U.S.", "languages": ["en"], "layout": "us"},
    {"id": "com.apple.keylayout.German", "name": "German", "languages": ["de"], "layout": "german"}],
  "selected_input_source": "com.apple.keylayout.US"})";

class KeyStringTest : public ::testing::Test {
 protected:
  // The stage must exist before the reset, so that the maps are next built from its input sources.
  KeyStringTest() : stage_(kDesktop) { MivoResetKeyboardLayoutMapsForTesting(); }
  ~KeyStringTest() override {
    // Queued main-thread work finishes before the reset, so it cannot fill the maps again
    // afterwards.
    stage_.Settle();
    MivoResetKeyboardLayoutMapsForTesting();
  }
  macshim::shimtest::Stage stage_;
};

// Runs a table of chords against the U.S. layout. "Ctrl+Alt+Shift+Cmd+Left" gives 8 + 4 + 2 + 1 =
// 15, with a bare "Left" naming the arrow key 123 and not a modifier. In "A+B" the later part
// wins, hence 11 for B.
TEST_F(KeyStringTest, TheChordGrammar) {
  ASSERT_TRUE(SetReferenceKeyboardLayout("com.apple.keylayout.US"));
  struct Case {
    const char* chord;
    std::optional<ParsedKey> want;
  } cases[] = {
      {"Cmd+Shift+K", ParsedKey{40, kMivoModCmd | kMivoModShift}},
      {"Shift+Cmd+K", ParsedKey{40, kMivoModCmd | kMivoModShift}},  // order is free
      {"Cmd+Cmd+K", ParsedKey{40, kMivoModCmd}},                    // a repeat counts once
      {" LeftCmd +\tRightOption+ k ", ParsedKey{40, kMivoModCmd | kMivoModAlt}},
      {"Ctrl+Alt+Shift+Cmd+Left", ParsedKey{123, 15}},
      {"Option+Return", ParsedKey{36, kMivoModAlt}},
      {"cmd+k", ParsedKey{40, 0}},      // "cmd" is no modifier word: the last part names the key
      {"Primary+K", ParsedKey{40, 0}},  // nor is "Primary"
      {"A+B", ParsedKey{11, 0}},
      {"Escape", ParsedKey{53, 0}},
      {";", ParsedKey{41, 0}},
      {"Cmd+", std::nullopt},
      {"Cmd++", std::nullopt},
      {"A+", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"Cmd+Foo", std::nullopt},
      {"escape", std::nullopt},
      {"F21", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseKeyString(c.chord), c.want) << c.chord;

  // Values other than 0 show what a failed call touches: the modifiers are cleared, the key code
  // stays 7.
  std::uint16_t code = 7;
  std::uint8_t mods = 9;
  EXPECT_EQ(MivoParseKeyString(nullptr, &code, &mods), 0);
  EXPECT_EQ(mods, 0);
  EXPECT_EQ(code, 7);
}

// The same letters land on other keys under German: Z is 16 and Y is 6. Lower-case "y" and "ö"
// resolve through their upper-case forms, the second showing that this also works beyond ASCII.
TEST_F(KeyStringTest, KeyNamesFollowTheReferenceLayout) {
  ASSERT_TRUE(SetReferenceKeyboardLayout("German"));
  EXPECT_EQ(ParseKeyString("Cmd+Z"), (ParsedKey{16, kMivoModCmd}));
  EXPECT_EQ(ParseKeyString("y"), (ParsedKey{6, 0}));
  EXPECT_EQ(ParseKeyString("ö"), (ParsedKey{41, 0}));
  EXPECT_FALSE(ParseKeyString(";"));  // Shift+comma on this layout: no key is named ";"
}

// Looks up one set of characters under both layouts. "+" needs Shift on U.S. key 24 but is typed
// plainly by German key 30, so the Shift flag has to come from the layout too. "@" has no answer
// under German, where neither a plain nor a shifted key types it.
TEST_F(KeyStringTest, TheKeyThatTypesACharacter) {
  struct Case {
    const char* character;
    std::optional<MivoKeyStroke> us, german;
  } cases[] = {
      {"a", MivoKeyStroke{0, false}, MivoKeyStroke{0, false}},
      {"A", MivoKeyStroke{0, true}, MivoKeyStroke{0, true}},
      {"!", MivoKeyStroke{18, true}, MivoKeyStroke{18, true}},
      {"?", MivoKeyStroke{44, true}, MivoKeyStroke{27, true}},
      {":", MivoKeyStroke{41, true}, MivoKeyStroke{47, true}},
      {"+", MivoKeyStroke{24, true}, MivoKeyStroke{30, false}},
      // A dead key types nothing by itself: "=" is Shift+0 there, not the
      // accent key whose gap the US table fills.
      {"=", MivoKeyStroke{24, false}, MivoKeyStroke{29, true}},
      {"z", MivoKeyStroke{6, false}, MivoKeyStroke{16, false}},
      {"@", MivoKeyStroke{19, true}, std::nullopt},
      {"é", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  ASSERT_TRUE(SetReferenceKeyboardLayout("U.S."));
  for (const Case& c : cases) EXPECT_EQ(MivoKeyForCharacter(c.character), c.us) << "US " << c.character;
  // Switching the reference within one test also shows that no U.S. answers linger from the first
  // pass.
  ASSERT_TRUE(SetReferenceKeyboardLayout("German"));
  for (const Case& c : cases) EXPECT_EQ(MivoKeyForCharacter(c.character), c.german) << "German " << c.character;
}

}  // namespace
}  // namespace mivo::platform::darwin
