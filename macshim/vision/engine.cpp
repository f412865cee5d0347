// The recognition engine module: Tesseract's LSTM engine behind the C
// entries of engine.hpp, reading one line of text per call, never more
// than a bounded line image at once. Built as a module of its own and
// loaded on first use. Only C data crosses the entries and no exception
// leaves them.
#include "macshim/vision/engine.hpp"

#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/ltrresultiterator.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "macshim/vision/parallel.hpp"

namespace macshim::vision::engine {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The most one engine call is handed: a line image taller than
// kMaxLineHeight or of more than kMaxLinePixels is scaled down to fit
// first. The engine's search for lines in what it is given never looks at
// the cancel flag, and its cost grows far faster than the area (a field of
// noise 1200 pixels square keeps it busy for half a minute, one of a whole
// screen for many), so without a bound a canceled read could run on for
// minutes whatever the layout hands over. Within it a call costs a fraction
// of a second. A line of text is far lower than the bound, and the engine
// scales every line to a fixed height of its own anyway.
constexpr int kMaxLineHeight = 256;
constexpr std::int64_t kMaxLinePixels = std::int64_t{1} << 19;
// The engine's own floor: it calls anything lower an invalid resolution.
constexpr int kMinPixelsPerInch = 70;

bool Canceled(const MacshimVisionEngineRequest& r) { return r.canceled != nullptr && r.canceled(r.cancel_arg) != 0; }

// Initialised engines kept for reuse, per language string and data path. A
// recognition takes one out for itself and hands it back when done, so
// concurrent recognitions never share one. At most one engine per core the
// process may use waits idle (as many as one read uses at once), and an
// engine idle for the idle time is freed by a reaper thread that runs only
// while engines wait, so a burst of reads leaves neither engines nor a
// thread behind.
class Pool {
 public:
  struct Returner {
    std::string key;
    void operator()(tesseract::TessBaseAPI* api) const;
  };
  using Engine = std::unique_ptr<tesseract::TessBaseAPI, Returner>;

  static Pool& Get() {
    static Pool* pool = new Pool();  // engines in use may outlive any static
    // Made after the engine's libraries were loaded, so ended (at exit)
    // before their own statics are: the reaper never frees an engine into
    // a library that is already being taken down.
    static ReaperStop stop{pool};
    return *pool;
  }

  Engine Acquire(const MacshimVisionEngineRequest& request, std::string& error) {
    const std::string key = std::string(request.data_path) + "\n" + request.languages;
    {
      std::scoped_lock lock(mu_);
      auto it = idle_.find(key);
      if (it != idle_.end() && !it->second.empty()) {
        tesseract::TessBaseAPI* api = it->second.back().api;
        it->second.pop_back();
        --idle_count_;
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
    std::unique_lock lock(mu_);
    if (idle_count_ >= limit_ || stopping_) {
      lock.unlock();
      delete api;
      return;
    }
    idle_[key].push_back({api, SteadyClock::now()});
    ++idle_count_;
    if (reaping_) return;  // the running reaper wakes for the oldest first
    if (reaper_.joinable()) reaper_.join();  // one that has ended
    try {
      reaper_ = std::thread([this] { Reap(); });
      reaping_ = true;
    } catch (const std::exception&) {
      // No reaper for now: the engine waits for the next return to start one.
    }
  }

  int Idle() {
    std::scoped_lock lock(mu_);
    return static_cast<int>(idle_count_);
  }

  void SetIdleTime(std::chrono::milliseconds idle) {
    {
      std::scoped_lock lock(mu_);
      idle_time_ = idle;
    }
    cv_.notify_all();
  }

 private:
  struct IdleEngine {
    tesseract::TessBaseAPI* api;
    SteadyClock::time_point since;
  };
  // Stops the reaper when the process ends.
  struct ReaperStop {
    Pool* pool;
    ~ReaperStop() { pool->StopReaper(); }
  };

  // Frees the engines idle for the idle time, oldest first; ends when none
  // is left idle.
  void Reap() {
    std::unique_lock lock(mu_);
    while (!stopping_ && idle_count_ > 0) {
      SteadyClock::time_point oldest = SteadyClock::time_point::max();
      for (const auto& [key, engines] : idle_) {
        for (const IdleEngine& e : engines) oldest = std::min(oldest, e.since);
      }
      const SteadyClock::time_point due = oldest + idle_time_;
      if (SteadyClock::now() < due) {
        cv_.wait_until(lock, due);
        continue;
      }
      std::vector<tesseract::TessBaseAPI*> expired;
      const SteadyClock::time_point cutoff = SteadyClock::now() - idle_time_;
      for (auto& [key, engines] : idle_) {
        std::erase_if(engines, [&](const IdleEngine& e) {
          if (e.since > cutoff) return false;
          expired.push_back(e.api);
          return true;
        });
      }
      idle_count_ -= expired.size();
      lock.unlock();
      for (tesseract::TessBaseAPI* api : expired) delete api;
      lock.lock();
    }
    reaping_ = false;
  }

  void StopReaper() {
    std::thread reaper;
    {
      std::scoped_lock lock(mu_);
      stopping_ = true;
      reaper = std::move(reaper_);
    }
    cv_.notify_all();
    if (reaper.joinable()) reaper.join();
  }

  const std::size_t limit_ = static_cast<std::size_t>(AllowedCores());
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::vector<IdleEngine>> idle_;
  std::size_t idle_count_ = 0;
  std::chrono::milliseconds idle_time_{kDefaultIdleTimeMs};
  std::thread reaper_;
  bool reaping_ = false;
  bool stopping_ = false;
};

void Pool::Returner::operator()(tesseract::TessBaseAPI* api) const {
  if (api != nullptr) Pool::Get().Return(key, api);
}

bool Cancel(void* arg, int /*words*/) { return Canceled(*static_cast<const MacshimVisionEngineRequest*>(arg)); }

using PixPtr = std::unique_ptr<Pix, void (*)(Pix*)>;

PixPtr NoPix() {
  return PixPtr(nullptr, [](Pix* p) { pixDestroy(&p); });
}

// The line image as the engine is handed it: the request's own pixels
// (pix null, factors 1), or for a line larger than one call may take a
// copy scaled down to fit (kMaxLineHeight, kMaxLinePixels), with the
// request's pixels per pixel of the copy on each axis.
struct FittedLine {
  PixPtr pix = NoPix();
  double back_x = 1;
  double back_y = 1;
  double factor = 1;
};

std::optional<FittedLine> FitLine(const MacshimVisionEngineRequest& r) {
  FittedLine out;
  const double area = static_cast<double>(r.width) * r.height;
  out.factor = std::min({1.0, static_cast<double>(kMaxLineHeight) / r.height,
                         std::sqrt(static_cast<double>(kMaxLinePixels) / area)});
  if (out.factor >= 1) return out;
  PixPtr whole(pixCreate(r.width, r.height, 8), [](Pix* p) { pixDestroy(&p); });
  if (!whole) return std::nullopt;
  l_uint32* data = pixGetData(whole.get());
  const int wpl = pixGetWpl(whole.get());
  for (int y = 0; y < r.height; ++y) {
    const std::uint8_t* src = r.grey + static_cast<std::ptrdiff_t>(y) * r.bytes_per_row;
    l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * wpl;
    for (int x = 0; x < r.width; ++x) SET_DATA_BYTE(row, x, src[x]);
  }
  out.pix.reset(pixScale(whole.get(), static_cast<l_float32>(out.factor), static_cast<l_float32>(out.factor)));
  if (!out.pix) return std::nullopt;
  out.back_x = static_cast<double>(r.width) / pixGetWidth(out.pix.get());
  out.back_y = static_cast<double>(r.height) / pixGetHeight(out.pix.get());
  return out;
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
// message on failure or cancellation. The cancel flag is looked at between
// every step, and by the engine word by word.
bool Recognize(const MacshimVisionEngineRequest& request, MacshimVisionGlyphSink sink, void* sink_arg,
               std::string& error) {
  if (request.grey == nullptr || request.width <= 0 || request.height <= 0 ||
      request.bytes_per_row < request.width) {
    error = "no line image to read";
    return false;
  }
  const auto canceled = [&] {
    if (!Canceled(request)) return false;
    error = "text recognition was canceled";
    return true;
  };
  if (canceled()) return false;
  auto engine = Pool::Get().Acquire(request, error);
  if (!engine || canceled()) return false;
  std::optional<FittedLine> fitted = FitLine(request);
  if (!fitted) {
    error = "the line image could not be scaled for reading";
    return false;
  }
  if (canceled()) return false;
  // The stand-in hands over a line it found itself, drawn alone with some
  // room around it.
  engine->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  // Each glyph's other readings, with their confidences, for its rival.
  engine->SetVariable("lstm_choice_mode", request.rivals != 0 ? "2" : "0");
  if (fitted->pix) {
    engine->SetImage(fitted->pix.get());
  } else {
    engine->SetImage(request.grey, request.width, request.height, 1, request.bytes_per_row);
  }
  engine->SetSourceResolution(
      std::max(kMinPixelsPerInch, static_cast<int>(std::lround(request.pixels_per_inch * fitted->factor))));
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
    if (!canceled()) error = "text recognition failed";
    return false;
  }
  if (canceled()) return false;
  std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
  if (!it) return true;
  int line = -1, word = -1;
  float confidence = 0;
  // The engine's character boxes come from its network's steps and may
  // reach well above or below the ink (half a line more); each is narrowed
  // to the ink the engine's own black-and-white page shows inside it.
  PixPtr ink(engine->GetThresholdedImage(), [](Pix* p) { pixDestroy(&p); });
  // A box of the image the engine read, in the request's pixels.
  const auto back = [&](int& left, int& top, int& right, int& bottom) {
    left = std::clamp(static_cast<int>(std::floor(left * fitted->back_x)), 0, request.width);
    right = std::clamp(static_cast<int>(std::ceil(right * fitted->back_x)), left, request.width);
    top = std::clamp(static_cast<int>(std::floor(top * fitted->back_y)), 0, request.height);
    bottom = std::clamp(static_cast<int>(std::ceil(bottom * fitted->back_y)), top, request.height);
  };
  it->Begin();
  do {
    if (canceled()) return false;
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
    if (fitted->pix) back(left, top, right, bottom);
    // The likeliest other reading of the glyph, if the engine saw one.
    std::string rival;
    float rival_confidence = 0;
    if (request.rivals != 0) {
      tesseract::ChoiceIterator choice(*it);
      do {
        const char* other = choice.GetUTF8Text();
        if (other == nullptr || std::strcmp(other, text.get()) == 0 || choice.Confidence() <= rival_confidence) continue;
        rival = other;
        rival_confidence = choice.Confidence();
      } while (choice.Next());
    }
    if (sink(sink_arg, line, word, confidence, text.get(), rival.c_str(), rival_confidence, left, top, right,
             bottom) == 0) {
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

int IsWordEntry(const MacshimVisionEngineRequest* request, const char* utf8) noexcept {
  try {
    if (request == nullptr || request->data_path == nullptr || request->languages == nullptr || utf8 == nullptr) {
      return 0;
    }
    std::string error;
    auto engine = Pool::Get().Acquire(*request, error);
    return engine && engine->IsValidWord(utf8) != 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int IdleEnginesEntry() noexcept {
  try {
    return Pool::Get().Idle();
  } catch (...) {
    return 0;
  }
}

void SetIdleTimeEntry(int milliseconds) noexcept {
  try {
    Pool::Get().SetIdleTime(std::chrono::milliseconds(std::max(milliseconds, 0)));
  } catch (...) {
  }
}

const MacshimVisionEngineApi kApi{kVersion, &RecognizeEntry, &IsWordEntry, &IdleEnginesEntry, &SetIdleTimeEntry};

}  // namespace

}  // namespace macshim::vision::engine

extern "C" __attribute__((visibility("default"))) const MacshimVisionEngineApi* macshim_vision_engine_api() {
  return &macshim::vision::engine::kApi;
}
