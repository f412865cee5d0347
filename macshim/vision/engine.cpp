// The recognition engine module: Tesseract's LSTM engine behind the one C
// entry of engine.hpp, reading one line of text per call. Built as a module of its own and loaded on first use.
// Only C data crosses the entry and no exception leaves it.
#include "macshim/vision/engine.hpp"

#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

namespace macshim::vision::engine {

namespace {

// Initialised engines kept for reuse, per language string and data path. A
// recognition takes one out for itself and hands it back when done, so
// concurrent recognitions never share one.
class Pool {
 public:
  struct Returner {
    std::string key;
    void operator()(tesseract::TessBaseAPI* api) const;
  };
  using Engine = std::unique_ptr<tesseract::TessBaseAPI, Returner>;

  static Pool& Get() {
    static Pool* pool = new Pool();  // engines live to the process's end
    return *pool;
  }

  Engine Acquire(const MacshimVisionEngineRequest& request, std::string& error) {
    const std::string key = std::string(request.data_path) + "\n" + request.languages;
    {
      std::scoped_lock lock(mu_);
      auto& idle = idle_[key];
      if (!idle.empty()) {
        tesseract::TessBaseAPI* api = idle.back();
        idle.pop_back();
        return Engine(api, Returner{key});
      }
    }
    // Diagnostics go nowhere: the stand-in reports through its results. The
    // setting is the library's global, which every engine's messages read,
    // so it is written once, before any engine exists, and never while
    // engines start or read at once on other threads.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
      tesseract::TessBaseAPI settings;
      settings.SetVariable("debug_file", "/dev/null");
    });
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(request.data_path, request.languages, tesseract::OEM_LSTM_ONLY) != 0) {
      error = std::string("the text recognition data for ") + request.languages + " could not be loaded";
      return Engine(nullptr, Returner{key});
    }
    return Engine(api.release(), Returner{key});
  }

  void Return(const std::string& key, tesseract::TessBaseAPI* api) {
    api->Clear();
    std::scoped_lock lock(mu_);
    auto& idle = idle_[key];
    if (idle.size() < kIdleLimit) {
      idle.push_back(api);
      return;
    }
    delete api;
  }

 private:
  // As many as a recognition reads lines at once on a large machine.
  static constexpr std::size_t kIdleLimit = 64;
  std::mutex mu_;
  std::map<std::string, std::vector<tesseract::TessBaseAPI*>> idle_;
};

void Pool::Returner::operator()(tesseract::TessBaseAPI* api) const {
  if (api != nullptr) Pool::Get().Return(key, api);
}

bool Cancel(void* arg, int /*words*/) {
  const auto* r = static_cast<const MacshimVisionEngineRequest*>(arg);
  return r->canceled != nullptr && r->canceled(r->cancel_arg) != 0;
}

// Narrows [left, right) × [top, bottom) to the rows and columns holding a
// foreground pixel of the binarised page; unchanged when it holds none.
void NarrowToInk(Pix* ink, int& left, int& top, int& right, int& bottom) {
  if (pixGetDepth(ink) != 1) return;
  const int w = static_cast<int>(pixGetWidth(ink)), h = static_cast<int>(pixGetHeight(ink));
  const int x0 = std::clamp(left, 0, w), x1 = std::clamp(right, x0, w);
  const int y0 = std::clamp(top, 0, h), y1 = std::clamp(bottom, y0, h);
  const l_uint32* data = pixGetData(ink);
  const int wpl = pixGetWpl(ink);
  int min_x = x1, min_y = y1, max_x = x0, max_y = y0;
  for (int y = y0; y < y1; ++y) {
    const l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * wpl;
    for (int x = x0; x < x1; ++x) {
      if (GET_DATA_BIT(row, x) == 0) continue;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x + 1);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y + 1);
    }
  }
  if (min_x >= max_x) return;
  left = min_x;
  right = max_x;
  top = min_y;
  bottom = max_y;
}

// Hands the recognised glyphs to the sink in reading order; false with a
// message on failure.
bool Recognize(const MacshimVisionEngineRequest& request, MacshimVisionGlyphSink sink, void* sink_arg,
               std::string& error) {
  auto engine = Pool::Get().Acquire(request, error);
  if (!engine) return false;
  // The stand-in hands over a line it found itself, drawn alone with some
  // room around it.
  engine->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  engine->SetImage(request.grey, request.width, request.height, 1, request.bytes_per_row);
  engine->SetSourceResolution(request.pixels_per_inch);
  // One thread per recognition: concurrent reads bring the parallelism, and
  // the engine's own worker threads only spin against each other on a busy
  // machine (ten times slower). No parallel region of the OpenMP runtime
  // the engine brings is active from here on.
  static const auto set_levels =
      reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  if (set_levels != nullptr) set_levels(0);
  tesseract::ETEXT_DESC monitor;
  monitor.cancel = &Cancel;
  monitor.cancel_this = const_cast<MacshimVisionEngineRequest*>(&request);
  if (engine->Recognize(&monitor) != 0) {
    error = "text recognition failed";
    return false;
  }
  std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
  if (!it) return true;
  int line = -1, word = -1;
  float confidence = 0;
  // The engine's character boxes come from its network's steps and may
  // reach well above or below the ink (half a line more); each is narrowed
  // to the ink the engine's own black-and-white page shows inside it.
  std::unique_ptr<Pix, void (*)(Pix*)> ink(engine->GetThresholdedImage(), [](Pix* p) { pixDestroy(&p); });
  it->Begin();
  do {
    if (it->Empty(tesseract::RIL_SYMBOL)) continue;
    const bool new_line = it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || line < 0;
    if (new_line || it->IsAtBeginningOf(tesseract::RIL_WORD)) {
      if (new_line) ++line;
      ++word;
      confidence = it->Confidence(tesseract::RIL_WORD);
    }
    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!text || text[0] == '\0' || !it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom)) continue;
    if (ink) NarrowToInk(ink.get(), left, top, right, bottom);
    if (sink(sink_arg, line, word, confidence, text.get(), left, top, right, bottom) == 0) {
      error = "the recognised text could not be taken";
      return false;
    }
  } while (it->Next(tesseract::RIL_SYMBOL));
  return true;
}

int RecognizeEntry(const MacshimVisionEngineRequest* request, MacshimVisionGlyphSink sink, void* sink_arg,
                   char* error, std::size_t error_size) noexcept {
  std::string message;
  bool ok = false;
  try {
    ok = request != nullptr && sink != nullptr && Recognize(*request, sink, sink_arg, message);
    if (!ok && message.empty()) message = "text recognition failed";
  } catch (const std::exception& e) {
    message = std::string("text recognition failed: ") + e.what();
  } catch (...) {
    message = "text recognition failed";
  }
  if (!ok && error != nullptr && error_size > 0) std::snprintf(error, error_size, "%s", message.c_str());
  return ok ? 1 : 0;
}

const MacshimVisionEngineApi kApi{kVersion, &RecognizeEntry};

}  // namespace

}  // namespace macshim::vision::engine

extern "C" __attribute__((visibility("default"))) const MacshimVisionEngineApi* macshim_vision_engine_api() {
  return &macshim::vision::engine::kApi;
}
