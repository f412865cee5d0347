// The boundary between the vision stand-in and its recognition engine.
// Tesseract and the many libraries it pulls in live in a module of their
// own, loaded on the first recognition, so that a process which never
// reads text (most runs of the command line) never loads them.
//
// The module brings its own C++ runtime (the shared one Tesseract needs),
// while the program may carry a static one, so nothing but plain C data
// crosses the boundary: the request is a C struct, results come back one
// glyph at a time through a callback, errors as a bounded C string, and no
// exception leaves either side. Recognize() wraps that for the stand-in.
//
// The engine reads one line of text at a time: the stand-in finds the lines
// itself (page.hpp) and hands each over drawn alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {

struct MacshimVisionEngineRequest {
  const std::uint8_t* grey;  // 8-bit grey, rows top first: one line of text
  int width;
  int height;
  int bytes_per_row;
  const char* languages;  // the engine's language string, such as "eng+chi_sim"
  const char* data_path;  // where the recognition data lies
  int pixels_per_inch;
  int (*canceled)(void* arg);  // polled while recognising; nonzero stops
  void* cancel_arg;
  int rivals;  // nonzero: each glyph's rival is wanted (it costs time)
};

// One recognised character in reading order. Line and word numbers count
// from 0 and only grow; confidence is the word's, 0 to 100; the box is in
// pixels with a top-left origin. The rival is the glyph's likeliest other
// reading and its confidence, 0 to 100 ("" and 0 for none, or when the
// request did not ask for rivals). Returns nonzero to go on, zero to stop.
typedef int (*MacshimVisionGlyphSink)(void* arg, int line, int word, float confidence, const char* utf8,
                                      const char* rival, float rival_confidence, int left, int top, int right,
                                      int bottom);

struct MacshimVisionEngineApi {
  int version;
  // Nonzero on success; zero with a NUL-terminated message in error (at
  // most error_size bytes) on failure or cancellation. Any thread may call
  // it, several at once. A line image larger than the module reads in one
  // call is scaled down first (the glyph boxes still come back in the
  // request's pixels), so that a call costs a fraction of a second whatever
  // it is handed, and the cancel flag is polled between its steps.
  int (*recognize)(const MacshimVisionEngineRequest* request, MacshimVisionGlyphSink sink, void* sink_arg,
                   char* error, std::size_t error_size);
  // Nonzero when utf8 is one of the words the engine knows in the
  // request's languages (only data_path and languages are read); zero when
  // it is not, or when no engine could be had.
  int (*is_word)(const MacshimVisionEngineRequest* request, const char* utf8);
  // Engines waiting idle for the next recognition: at most one per core the
  // process may use, each freed once idle for the idle time.
  int (*idle_engines)(void);
  // Sets the idle time, in milliseconds (tests shorten it).
  void (*set_idle_time_ms)(int milliseconds);
};

}  // extern "C"

namespace macshim::vision::engine {

inline constexpr const char* kEntrySymbol = "macshim_vision_engine_api";
inline constexpr int kVersion = 5;
// How long an engine waits idle for the next recognition before it is
// freed: long enough for the requests of one session at the screen, short
// enough that a burst of reads does not hold its engines' memory.
inline constexpr int kDefaultIdleTimeMs = 10'000;

struct Glyph {
  std::string text;  // UTF-8
  int left = 0, top = 0, right = 0, bottom = 0;  // pixels, top-left origin
  std::string rival;  // the likeliest other reading, "" for none
  float rival_confidence = 0;  // 0 to 100
};

struct Word {
  float confidence = 0;  // 0 to 100
  std::vector<Glyph> glyphs;
};

struct Line {
  std::vector<Word> words;
};

struct Request {
  const std::uint8_t* grey = nullptr;
  int width = 0;
  int height = 0;
  int bytes_per_row = 0;
  std::string languages;
  std::string data_path;
  int pixels_per_inch = 144;
  int (*canceled)(void* arg) = nullptr;
  void* cancel_arg = nullptr;
  bool rivals = false;  // each glyph's rival is wanted
};

// Where the recognition data lies: TESSDATA_PREFIX, else the first of
// Debian's folders that holds the English data.
std::string DataPath();

// Loads the engine once per process (the path in MACSHIM_VISION_ENGINE,
// else the module beside the running program, else in the library folder
// beside its folder, else where the build put it) and reads the picture as
// one line of text, filling lines with what it found (mostly one line, none
// for a picture without text). False with a message when the engine is
// missing, fails or was cancelled.
bool Recognize(const Request& request, std::vector<Line>& lines, std::string& error);

// Whether word is one the engine knows in base's languages (false too
// when the engine cannot be loaded).
bool IsWord(const Request& base, const std::string& word);

// The engines waiting idle, and the idle time after which each is freed
// (both load the engine; 0 and nothing done when it cannot be loaded).
int IdleEngines();
void SetIdleTime(int milliseconds);

}  // namespace macshim::vision::engine
