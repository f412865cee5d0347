// The native keyboard-layout maps: key names to virtual key codes and back,
// and the characters keys type, from fixed tables for the named keys, from
// one chosen reference layout for the character keys, and from a built-in
// US table where no layout can be read. The maps are built on the main
// thread; lookups on other threads wait (at most 5 s) for the first build.
// Writers hand their work to the main queue and wait at most 500 ms.
//
// Native layer: the only code of this package that calls the stand-in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint16_t kMivoNoKeyCode = 0xFFFF;

// Native callers (the event taps, key-string parsing).
// The code of a key name as given, else of its upper-case form; 0xFFFF for
// an empty or unknown name.
std::uint16_t MivoKeyNameToCode(std::string_view name);
std::optional<std::string> MivoKeyCodeToName(std::uint16_t code);
// What the key types under the event flags (Shift 0x20000, Caps Lock
// 0x10000).
std::optional<std::string> MivoKeyCodeToCharacter(std::uint16_t code, std::uint64_t flags);
// The key of the reference layout that types the character (one character
// of UTF-8), plainly or else with Shift; the lower key code wins. None when
// no key of codes 0 to 50 types it.
struct MivoKeyStroke {
  std::uint16_t key_code = 0;
  bool shift = false;
  bool operator==(const MivoKeyStroke&) const = default;
};
std::optional<MivoKeyStroke> MivoKeyForCharacter(std::string_view character);
std::map<std::string, std::uint16_t> MivoKeyNameToCodeMap();
std::map<std::uint16_t, std::string> MivoKeyCodeToNameMap();

extern "C" {

// Copies released with free(); null when there is none.
char* MivoCopyKeyCodeToName(std::uint16_t code);
char* MivoCopyKeyCodeToCharacter(std::uint16_t code, std::uint64_t flags);
// Rebuilds now on the main thread, or queues the rebuild there.
void MivoRefreshKeyboardLayoutMaps();
// Applies a reference layout by identifier or name (null or blank: none);
// answers whether an input source matched it.
int MivoSetReferenceKeyboardLayout(const char* name);
// The enabled layouts' identifiers joined by newlines and the reference in
// use, both released with free() (left null when the main thread does not
// answer within 500 ms), and whether the configured name was honoured.
void MivoCopyKeyboardLayouts(char** names, char** reference, int* honoured);
// Called on the main thread after every rebuild: first the native callback
// (the event tap's), then the application's.
void MivoSetKeymapLayoutChangeCallback(void (*callback)());
void MivoSetKeymapLayoutChangeCallback2(void (*callback)());
// Tests only: forgets every map, choice, callback and the first build, so a
// test starts as a fresh process would.
void MivoResetKeyboardLayoutMapsForTesting();

}  // extern "C"
