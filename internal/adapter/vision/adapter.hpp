// The vision adapter: the recognition port of this platform. It captures
// the screen without the program's own windows, finds hint targets by text
// recognition, contours or segments, reads the text of a region, and reads
// words with their lines, positions, background colours and rule lines, in
// process or through the lines helper child (`read-text-lines`). It holds
// one remembered read (the last fast read) for callers that wait for the
// screen to change after a scroll.
//
// All methods may be called from any task at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/adapter/vision/vision_native.hpp"
#include "internal/clock/clock.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::vision {

class Adapter;
// An option changes the adapter under construction.
using Option = std::function<void(Adapter&)>;
// The subcommand with which the program starts itself for accurate reads.
Option WithLinesHelper(std::string name);
// The clock the once-changed reads wait on (tests pass a fake one).
Option WithClock(clock::ClockPtr clock);
// The program the lines helper runs (the running executable by default).
Option WithHelperExecutable(std::string path);
// How long the screen capture of an element scan may take before the scan
// counts as timed out (5 s by default).
Option WithDetectionCaptureTimeout(std::chrono::milliseconds timeout);

// A missing logger discards; construction starts no task.
std::shared_ptr<ports::VisionPort> NewAdapter(logging::LoggerPtr logger, std::vector<Option> options = {});

// The capture time-out of a context: the time left to its deadline in whole
// milliseconds (at least 1), 5000 without one; CONTEXT_CANCELED "operation
// canceled" once it has ended.
Result<std::int64_t> CaptureTimeoutMS(const ctx::Context& c);

// The rectangle in the native layer's form (origin and size in points).
MivoRect ToNative(const geom::Rect& r);

// A captured picture as an RGBA frame, each pixel the average of a factor ×
// factor block (factor below 1: 1). Does not release the picture.
Result<image::ImagePtr> ImageToFrame(MivoImageRef picture, int factor);

// The pieces' texts as one string: pieces of a word joined directly, words
// and lines by single blanks.
std::string JoinLines(const std::vector<ports::TextLine>& lines);

class Adapter : public ports::VisionPort {
 public:
  explicit Adapter(logging::LoggerPtr logger);
  ~Adapter() override;

  bool AccurateReadDiffers() override { return true; }
  bool CaptureExcludesOwnWindows() override { return true; }
  Result<image::ImagePtr> CaptureScreen(const ctx::Context& c) override;
  Result<std::vector<element::ElementPtr>> DetectContours(const ctx::Context& c, geom::Rect rect,
                                                          const config::HintsContourConfig& settings) override;
  // Ends by the context's deadline, capture and recognition included, or
  // soon after its cancel, failing then with CONTEXT_CANCELED "vision
  // detection canceled". A capture that fails fails the scan with INTERNAL
  // "failed to capture display", as the pixel detectors' do. A capture
  // that runs out of its own time, or a request out of its own time-out,
  // gives no elements, marked with the limit reached, and the warning
  // "Vision detection timed out".
  Result<ports::VisionElements> DetectElements(const ctx::Context& c, geom::Rect rect,
                                               const config::HintsVisionConfig& settings, bool word_level) override;
  Result<std::vector<element::ElementPtr>> DetectSegments(const ctx::Context& c, geom::Rect rect,
                                                          const config::HintsSegmentConfig& settings) override;
  Result<std::vector<element::ElementPtr>> DetectSegmentsAsRead(const ctx::Context& c, geom::Rect rect,
                                                                const config::HintsSegmentConfig& settings) override;
  void ForgetLastRead() override;
  Status Health(const ctx::Context& c) override;
  ports::SignalQueuePtr PrepareAccurateRead() override;
  Result<std::vector<ports::TextLine>> ReadLines(const ctx::Context& c, geom::Rect rect,
                                                 ports::TextLevel level) override;
  Result<std::vector<ports::TextLine>> ReadLinesOnceChanged(const ctx::Context& c, geom::Rect rect) override;
  Result<std::string> ReadText(const ctx::Context& c, geom::Rect rect) override;

  const std::string& LinesHelper() const { return lines_helper_; }

 private:
  friend Option WithLinesHelper(std::string name);
  friend Option WithClock(clock::ClockPtr clock);
  friend Option WithHelperExecutable(std::string path);
  friend Option WithDetectionCaptureTimeout(std::chrono::milliseconds timeout);

  // A captured picture and the rectangle it shows, owning one reference.
  struct Frame {
    MivoImageRef image = nullptr;
    MivoRect bounds;
  };
  struct DetectionFrame;

  Result<std::vector<ports::TextLine>> ReadLinesHere(const ctx::Context& c, geom::Rect rect, ports::TextLevel level);
  Result<std::vector<ports::TextLine>> ReadLinesInHelper(const ctx::Context& c, geom::Rect rect,
                                                         std::int64_t timeout_ms);
  Result<Frame> CaptureReadFrame(const ctx::Context& c, geom::Rect rect);
  Result<std::vector<ports::TextLine>> ReadFrameLines(const ctx::Context& c, const Frame& frame,
                                                      ports::TextLevel level);
  Result<DetectionFrame> CaptureDetectionFrame(const ctx::Context& c, geom::Rect rect, const char* name);
  Status ReadTextSample(const ctx::Context& c);
  void LogCapture(const char* path, std::chrono::steady_clock::time_point start, const image::Image& frame);
  Result<std::string> HelperExecutable();

  // The remembered last read.
  struct LastRead {
    std::mutex mu;
    geom::Rect region;
    MivoImageRef frame = nullptr;
    std::vector<ports::TextLine> lines;
    bool ok = false;
  };
  bool Recall(geom::Rect rect, Frame& frame, std::vector<ports::TextLine>& lines);
  void Remember(geom::Rect rect, const Frame& frame, std::vector<ports::TextLine> lines);

  logging::LoggerPtr logger_;
  std::string lines_helper_;
  std::string helper_executable_;
  clock::ClockPtr clock_;
  std::chrono::milliseconds detection_capture_timeout_{5000};
  LastRead last_read_;
  std::atomic<std::shared_ptr<ports::SignalQueue>> accurate_ready_;
  std::mutex warm_mu_;
  std::function<void()> warm_cancel_;  // ends a running warm-up (its child is killed)
  std::vector<std::thread> warmups_;   // at most one; joined on destruction
};

}  // namespace mivo::vision
