// Finds and loads the recognition engine module once per process, and turns
// its C results back into lines. Where it looks, in order: the path in
// MACSHIM_VISION_ENGINE; beside the running program; the installed module
// folder relative to the program's folder (bin/ → lib/mivo/); and, for a
// program that runs from the build tree, where the build put the module.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>

#include "macshim/vision/engine.hpp"

namespace macshim::vision::engine {

namespace {

// Every call from outside goes through Load, which tries the paths from Candidates until one
// module passes its checks and then keeps that module's function table for the life of the
// process. Recognize passes the table a C request and the Collect callback, which rebuilds nested
// lines, words and glyphs from a flat sequence of reports. The remaining calls have no way to
// return an error, so a missing engine shows as false, zero or no effect.
constexpr const char* kModuleName = "libmacshim_vision_engine.so";

std::vector<std::string> Candidates() {
  std::vector<std::string> out;
  // An empty variable counts as unset. This path is added before the program's link is read, so it
  // is still tried when that read fails.
  if (const char* env = std::getenv("MACSHIM_VISION_ENGINE"); env != nullptr && *env != '\0') out.emplace_back(env);
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return out;
  const std::filesystem::path dir = exe.parent_path();
  out.push_back((dir / kModuleName).string());
#ifdef MACSHIM_VISION_ENGINE_INSTALLED
  out.push_back((dir / MACSHIM_VISION_ENGINE_INSTALLED / kModuleName).lexically_normal().string());
#endif
#if defined(MACSHIM_VISION_ENGINE_PATH) && defined(MACSHIM_VISION_BUILD_DIR)
  // The build's own copy serves only programs of that build: an installed
  // program never loads code from wherever its sources were once built.
  const std::string build_dir = std::filesystem::path(MACSHIM_VISION_BUILD_DIR).lexically_normal().string() + "/";
  // The slash at the end of build_dir keeps the match to whole folder names: "/a/build/" matches
  // "/a/build/bin/app" but not "/a/build2/app".
  if (exe.string().starts_with(build_dir)) out.emplace_back(MACSHIM_VISION_ENGINE_PATH);
#endif
  return out;
}

// A search that finds no engine is final too: later calls get null and the same message without
// looking again. The statics are written only inside call_once, so they can be read after it
// without a lock.
const MacshimVisionEngineApi* Load(std::string& error) {
  static std::once_flag once;
  static const MacshimVisionEngineApi* api = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    // Stands only if no candidate is a regular file; otherwise the last candidate that failed
    // supplies the message.
    failure = "the text recognition engine was not found";
    for (const std::string& path : Candidates()) {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(path, ec)) continue;
      // RTLD_NOW makes unresolved functions fail here, while another candidate can still be tried,
      // instead of at their first call.
      void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* why = dlerror();
        failure = "the text recognition engine could not be loaded: " + std::string(why != nullptr ? why : path);
        continue;
      }
      auto entry = reinterpret_cast<const MacshimVisionEngineApi* (*)()>(dlsym(handle, kEntrySymbol));
      const MacshimVisionEngineApi* found = entry != nullptr ? entry() : nullptr;
      // The order matters: the version is checked before the function pointers, as a table of
      // another version may be laid out differently.
      if (found == nullptr || found->version != kVersion || found->recognize == nullptr || found->is_word == nullptr ||
          found->idle_engines == nullptr || found->set_idle_time_ms == nullptr) {
        failure = "the text recognition engine at " + path + " does not fit this build";
        dlclose(handle);
        continue;
      }
      api = found;  // the module stays loaded for the process's life
      return;
    }
  });
  if (api == nullptr) error = failure;
  return api;
}

struct Collector {
  std::vector<Line>* lines;
  int line = -1;
  int word = -1;
  bool out_of_memory = false;
};

int Collect(void* arg, int line, int word, float confidence, const char* utf8, const char* rival,
            float rival_confidence, int left, int top, int right, int bottom) noexcept {
  auto* c = static_cast<Collector*>(arg);
  try {
    if (line != c->line || c->lines->empty()) {
      c->lines->emplace_back();
      c->line = line;
      c->word = -1;
    }
    Line& current = c->lines->back();
    // Numbers are compared only with the previous report, so one that returns after another opens
    // a new entry.
    if (word != c->word || current.words.empty()) {
      // The word keeps the confidence that came with its first glyph.
      current.words.push_back({confidence, {}});
      c->word = word;
    }
    current.words.back().glyphs.push_back({utf8 != nullptr ? utf8 : "", left, top, right, bottom,
                                           rival != nullptr ? rival : "", rival_confidence});
    return 1;
  } catch (const std::bad_alloc&) {
    c->out_of_memory = true;
    return 0;
  }
}

}  // namespace

// Results are appended to lines, which is not cleared first and may hold part of the text after a
// failure.
bool Recognize(const Request& request, std::vector<Line>& lines, std::string& error) {
  const MacshimVisionEngineApi* api = Load(error);
  if (api == nullptr) return false;
  const MacshimVisionEngineRequest req{request.grey,      request.width,          request.height,
                                       request.bytes_per_row, request.languages.c_str(), request.data_path.c_str(),
                                       request.pixels_per_inch, request.canceled,       request.cancel_arg,
                                       request.rivals ? 1 : 0};
  Collector collector{&lines};
  char message[512] = {};
  if (api->recognize(&req, &Collect, &collector, message, sizeof message) == 0) {
    // Collect's own failure takes precedence over whatever message the engine wrote.
    error = collector.out_of_memory ? "out of memory while collecting the recognised text"
            : message[0] != '\0'    ? std::string(message)
                                    : "text recognition failed";
    return false;
  }
  return true;
}

// False can also mean that no engine could be loaded.
bool IsWord(const Request& base, const std::string& word) {
  std::string error;
  const MacshimVisionEngineApi* api = Load(error);
  if (api == nullptr) return false;
  MacshimVisionEngineRequest req{};
  req.languages = base.languages.c_str();
  req.data_path = base.data_path.c_str();
  return api->is_word(&req, word.c_str()) != 0;
}

int IdleEngines() {
  std::string error;
  const MacshimVisionEngineApi* api = Load(error);
  return api != nullptr ? api->idle_engines() : 0;
}

void SetIdleTime(int milliseconds) {
  std::string error;
  if (const MacshimVisionEngineApi* api = Load(error)) api->set_idle_time_ms(milliseconds);
}

}  // namespace macshim::vision::engine
