// The contour detector and the pixel segmenter on a 2880 x 1800 window-like
// frame, beside OpenCV's grey conversion + Canny + findContours on the same
// frame with the same number of threads. The *Ratio benchmarks time both in
// one loop and report ours / OpenCV (below 1: faster than OpenCV), for every
// thread count from 1 to the processors this process may run on.
//
// Like for like: neither side pays for fresh pages on each call. The process
// keeps freed memory in the heap (the same malloc settings serve both), and
// OpenCV's output matrices and contour lists are kept across calls.
//
// The frame is read from MIVO_BENCH_FRAME (environment) or the copy kept
// beside this file.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal/adapter/vision/contour/contour.hpp"
#include "internal/adapter/vision/frame/frame.hpp"
#include "internal/adapter/vision/segment/segment.hpp"

#ifdef MIVO_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using mivo::frame::Image;

// glibc returns large freed blocks to the system and takes them back page by
// page on the next call; both sides run with the release switched off (set
// before any benchmark runs), so a repeated call reuses the pages of the one
// before.
struct KeepFreedMemory {
  KeepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest value glibc accepts
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
} const keep_freed_memory;

// "All cores" are the processors this process may run on (its affinity
// mask), as many as the detectors' workers use by default.
int AllowedProcessors() { return mivo::frame::AvailableProcessors(); }

// 1 ... the allowed processors, one benchmark each.
void ThreadCounts(benchmark::internal::Benchmark* b) {
  for (int n = 1; n <= AllowedProcessors(); ++n) b->Arg(n);
}

// 1 and all allowed processors.
void OneAndAll(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  if (AllowedProcessors() > 1) b->Arg(AllowedProcessors());
}

const Image* LoadFrame() {
  static const Image* frame = [] {
    const char* env = std::getenv("MIVO_BENCH_FRAME");
    const std::string path = env != nullptr ? env : MIVO_BENCH_FRAME;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    auto* img = new Image();
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
      std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), png.message);
      return static_cast<const Image*>(img);
    }
    png.format = PNG_FORMAT_RGBA;
    *img = Image::Make(static_cast<int>(png.width), static_cast<int>(png.height));
    if (png_image_finish_read(&png, nullptr, img->pix.data(), img->stride, nullptr) == 0) {
      std::fprintf(stderr, "cannot decode %s: %s\n", path.c_str(), png.message);
      *img = Image();
    }
    return static_cast<const Image*>(img);
  }();
  return frame;
}

// Sets the worker count of both implementations for one benchmark.
class ThreadScope {
 public:
  explicit ThreadScope(int n) : previous_(mivo::frame::SetParallelism(n)) {
#ifdef MIVO_HAVE_OPENCV
    cv::setNumThreads(n);
#endif
  }
  ~ThreadScope() { mivo::frame::SetParallelism(previous_); }

 private:
  int previous_;
};

bool Ready(benchmark::State& state, const Image* img) {
  if (img->Empty()) {
    state.SkipWithError("benchmark frame not available");
    return false;
  }
  return true;
}

std::size_t RunContour(const Image* img) {
  auto got = mivo::contour::Detect(mivo::ctx::Context::Background(), img, 2.0);
  return got ? got->size() : 0;
}

std::size_t RunSegment(const Image* img) {
  auto got = mivo::segment::Detect(mivo::ctx::Context::Background(), img, "words", 2.0);
  return got ? got->size() : 0;
}

template <std::size_t (*Ours)(const Image*)>
void BM_Detector(benchmark::State& state) {
  const Image* img = LoadFrame();
  if (!Ready(state, img)) return;
  ThreadScope scope(static_cast<int>(state.range(0)));
  std::size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = Ours(img));
  state.counters["targets"] = static_cast<double>(n);
}

// Every capture is converted (blue-red swap) and, on a dense display,
// reduced by an integer factor.
void BM_Resample(benchmark::State& state) {
  const Image* img = LoadFrame();
  if (!Ready(state, img)) return;
  ThreadScope scope(AllowedProcessors());
  const int factor = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto out = mivo::frame::Resample(img->pix, img->stride, img->width, img->height,
                                     mivo::frame::kChannelsBGRA, factor);
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_Resample)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Detector<RunContour>)
    ->Name("BM_Contour")
    ->Apply(OneAndAll)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Detector<RunSegment>)
    ->Name("BM_Segment")
    ->Apply(OneAndAll)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef MIVO_HAVE_OPENCV

// OpenCV's pipeline with its outputs kept from call to call.
class OpenCVPipeline {
 public:
  std::size_t Run(const Image* img) {
    const cv::Mat rgba(img->height, img->width, CV_8UC4, const_cast<std::uint8_t*>(img->pix.data()),
                       static_cast<std::size_t>(img->stride));
    cv::cvtColor(rgba, grey_, cv::COLOR_RGBA2GRAY);
    cv::Canny(grey_, edges_, 70, 220);
    cv::findContours(edges_, contours_, hierarchy_, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    return contours_.size();
  }

 private:
  cv::Mat grey_, edges_;
  std::vector<std::vector<cv::Point>> contours_;
  std::vector<cv::Vec4i> hierarchy_;
};

void BM_OpenCV(benchmark::State& state) {
  const Image* img = LoadFrame();
  if (!Ready(state, img)) return;
  ThreadScope scope(static_cast<int>(state.range(0)));
  OpenCVPipeline anchor;
  std::size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = anchor.Run(img));
  state.counters["contours"] = static_cast<double>(n);
}

// Times ours and OpenCV alternately and reports the ratio of the totals.
template <std::size_t (*Ours)(const Image*)>
void BM_Ratio(benchmark::State& state) {
  const Image* img = LoadFrame();
  if (!Ready(state, img)) return;
  ThreadScope scope(static_cast<int>(state.range(0)));
  OpenCVPipeline anchor;
  // One untimed round each, so that neither side's first call (page faults,
  // pool start-up) lands in the figures.
  benchmark::DoNotOptimize(Ours(img));
  benchmark::DoNotOptimize(anchor.Run(img));
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(Ours(img));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(anchor.Run(img));
    auto t2 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  const double ours_ms = std::chrono::duration<double, std::milli>(ours).count();
  const double theirs_ms = std::chrono::duration<double, std::milli>(theirs).count();
  const double iters = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours_ms / iters;
  state.counters["opencv_ms"] = theirs_ms / iters;
  state.counters["ratio"] = theirs_ms > 0 ? ours_ms / theirs_ms : 0;
}

BENCHMARK(BM_OpenCV)->Apply(OneAndAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ratio<RunContour>)
    ->Name("BM_ContourRatio")
    ->Apply(ThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Ratio<RunSegment>)
    ->Name("BM_SegmentRatio")
    ->Apply(ThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#endif

}  // namespace
