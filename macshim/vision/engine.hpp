// The boundary between the vision stand-in and its recognition engine.
// Tesseract and the many libraries it pulls in live in a module of their
// own, loaded on the first recognition, so that a process which never
// reads text (most runs of the command line) never loads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace macshim::vision::engine {

struct Glyph {
  std::string text;  // UTF-8
  int left = 0, top = 0, right = 0, bottom = 0;  // pixels, top-left origin
};

struct Word {
  float confidence = 0;  // 0 to 100
  std::vector<Glyph> glyphs;
};

struct Line {
  std::vector<Word> words;
};

struct Request {
  const std::uint8_t* grey = nullptr;  // 8-bit grey, rows top first
  int width = 0;
  int height = 0;
  int bytes_per_row = 0;
  std::string languages;  // the engine's language string, such as "eng+chi_sim"
  std::string data_path;  // where the recognition data lies
  int pixels_per_inch = 144;
  bool (*canceled)(void* arg) = nullptr;  // polled while recognising
  void* cancel_arg = nullptr;
};

// The module's one entry, found by name after loading.
struct Api {
  int version = 1;
  // Fills lines in reading order; false with a message on failure or
  // cancellation.
  bool (*recognize)(const Request& request, std::vector<Line>& lines, std::string& error) = nullptr;
};

inline constexpr const char* kEntrySymbol = "macshim_vision_engine_api";
inline constexpr int kVersion = 1;

// The loaded engine, or null with a message when it cannot be loaded.
const Api* Load(std::string* error);

}  // namespace macshim::vision::engine
