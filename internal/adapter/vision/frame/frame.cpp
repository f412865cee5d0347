#include "internal/adapter/vision/frame/frame.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "internal/syncutil/syncutil.hpp"

namespace mivo::frame {
namespace {

std::atomic<int> g_parallelism{0};  // 0: the available processors

constexpr int kBandsPerWorker = 4;

// One call of Rows: its bands are claimed one at a time by the caller and by
// any pool worker that picks the job up, so the caller never waits on a busy
// pool (it simply runs the remaining bands itself).
struct Job {
  const RowFunc* fn = nullptr;
  int n = 0;
  int chunk = 0;
  int bands = 0;
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::mutex mu;
  std::condition_variable cv;

  // Runs bands until none is left to claim.
  void Work() {
    for (;;) {
      const int band = next.fetch_add(1, std::memory_order_relaxed);
      if (band >= bands) return;
      const int first = band * chunk;
      (*fn)(first, std::min(first + chunk, n));
      if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == bands) {
        std::scoped_lock lock(mu);
        cv.notify_all();
      }
    }
  }
};

// Process-wide helper threads, started on first need and joined at exit.
class Pool {
 public:
  static Pool& Get() {
    static Pool pool;
    return pool;
  }

  ~Pool() {
    {
      std::scoped_lock lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  // Offers the job to `helpers` workers, or to as many as could be started:
  // the caller does what no worker takes.
  void Offer(const std::shared_ptr<Job>& job, int helpers) {
    {
      std::scoped_lock lock(mu_);
      while (static_cast<int>(threads_.size()) < helpers) {
        auto started = syncutil::StartThread([this] { Loop(); });
        if (!started) break;
        threads_.push_back(std::move(*started));
      }
      helpers = std::min(helpers, static_cast<int>(threads_.size()));
      for (int i = 0; i < helpers; ++i) queue_.push_back(job);
    }
    if (helpers == 1) {
      cv_.notify_one();
    } else {
      cv_.notify_all();
    }
  }

 private:
  void Loop() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job->Work();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::vector<std::thread> threads_;
  bool stop_ = false;
};

void CopyRow(const std::uint8_t* __restrict p, int w, bool swap, std::uint8_t* __restrict dst) {
  if (swap) {
    for (int x = 0; x < w; ++x) {
      dst[4 * x + 0] = p[4 * x + 2];
      dst[4 * x + 1] = p[4 * x + 1];
      dst[4 * x + 2] = p[4 * x + 0];
      dst[4 * x + 3] = 255;
    }
  } else {
    for (int x = 0; x < w; ++x) {
      dst[4 * x + 0] = p[4 * x + 0];
      dst[4 * x + 1] = p[4 * x + 1];
      dst[4 * x + 2] = p[4 * x + 2];
      dst[4 * x + 3] = 255;
    }
  }
}

// One output row of a halving: output pixel x is the rounded mean of the
// 2 x 2 block at source columns 2x and 2x + 1 of rows a and b, for n whole
// column pairs. A last odd row passes b = a: the mean of a pair counted
// twice is the pair's own rounded mean. Red and blue are swapped when `swap`
// is set.
void HalveRow(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, int n, bool swap,
              std::uint8_t* __restrict dst) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // Means of the source pairs (2k, 2k + 1) of 4 pixels, as 16-bit channels.
  auto pairs = [&](const std::uint8_t* pa, const std::uint8_t* pb) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
    sum = _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
    if (swap) {
      sum = _mm_shufflelo_epi16(sum, _MM_SHUFFLE(3, 0, 1, 2));
      sum = _mm_shufflehi_epi16(sum, _MM_SHUFFLE(3, 0, 1, 2));
    }
    return sum;
  };
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i p01 = pairs(a + 8 * x, b + 8 * x);
    const __m128i p23 = pairs(a + 8 * x + 16, b + 8 * x + 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x),
                     _mm_or_si128(_mm_packus_epi16(p01, p23), alpha));
  }
  const int red = swap ? 2 : 0;
  for (; x < n; ++x) {
    const std::uint8_t* pa = a + 8 * x;
    const std::uint8_t* pb = b + 8 * x;
    for (int c = 0; c < 3; ++c) {
      const int at = c == 1 ? 1 : (c == 0 ? red : 2 - red);
      const unsigned sum = pa[at] + pa[at + 4] + pb[at] + pb[at + 4];
      dst[4 * x + c] = static_cast<std::uint8_t>((sum + 2) / 4);
    }
    dst[4 * x + 3] = 255;
  }
}

}  // namespace

int Parallelism() {
  const int n = g_parallelism.load(std::memory_order_relaxed);
  return n > 0 ? n : AvailableProcessors();
}

int SetParallelism(int n) {
  const int previous = Parallelism();
  g_parallelism.store(n > 0 ? n : 0, std::memory_order_relaxed);
  return previous;
}

namespace {

// Runs fn over [0, n) in bands of `chunk` items, claimed one at a time by
// the caller and by up to workers - 1 pool threads.
void RunBands(int n, int chunk, int workers, const RowFunc& fn) {
  const int bands = (n + chunk - 1) / chunk;
  if (bands == 1 || workers <= 1) {
    fn(0, n);
    return;
  }
  auto job = std::make_shared<Job>();
  job->fn = &fn;
  job->n = n;
  job->chunk = chunk;
  job->bands = bands;
  Pool::Get().Offer(job, std::min(workers, bands) - 1);
  job->Work();
  std::unique_lock lock(job->mu);
  job->cv.wait(lock, [&] { return job->done.load(std::memory_order_acquire) == bands; });
}

}  // namespace

void Rows(int n, const RowFunc& fn) {
  if (n <= 0) return;
  const int workers = std::max(1, std::min(Parallelism(), n));
  RunBands(n, (n + workers - 1) / workers, workers, fn);
}

void Chunks(int n, const RowFunc& fn, int unit) {
  if (n <= 0) return;
  unit = std::max(1, unit);
  const int workers = Parallelism();
  const int units = (n + unit - 1) / unit;
  // Four bands per worker: a worker held up by the scheduler then delays
  // the pass by a quarter of its share, while the others take the rest.
  const int bands = workers <= 1 ? 1 : std::min(units, kBandsPerWorker * workers);
  const int chunk = (units + bands - 1) / bands * unit;
  RunBands(n, chunk, workers, fn);
}

Result<Image> Resample(std::span<const std::uint8_t> pix, int stride, int width, int height,
                       int channel_order, int factor) {
  if (width < 0 || height < 0) {
    return derrors::Failf(derrors::kInvalidInput, "frame size %dx%d is negative", width, height);
  }
  if (factor <= 0) factor = 1;
  if (width > 0 && height > 0) {
    if (static_cast<std::int64_t>(stride) < 4 * static_cast<std::int64_t>(width)) {
      return derrors::Failf(derrors::kInvalidInput, "frame stride %d is shorter than %d pixels",
                            stride, width);
    }
    const auto need = static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height - 1) +
                      4 * static_cast<std::uint64_t>(width);
    if (pix.size() < need) {
      return derrors::Failf(derrors::kInvalidInput, "frame buffer holds %d bytes, %dx%d needs %d",
                            static_cast<std::int64_t>(pix.size()), width, height,
                            static_cast<std::int64_t>(need));
    }
  }
  const int out_w = width == 0 ? 0 : (width - 1) / factor + 1;
  const int out_h = height == 0 ? 0 : (height - 1) / factor + 1;
  Image out;
  out.width = out_w;
  out.height = out_h;
  out.stride = 4 * out_w;
  out.pix.resize(static_cast<std::size_t>(out.stride) * out_h);
  const int red = channel_order == kChannelsBGRA ? 2 : 0;
  const int blue = 2 - red;
  const std::uint8_t* src = pix.data();
  if (factor == 1) {
    // A plain conversion: copy or swap channels, set alpha.
    const bool swap = channel_order == kChannelsBGRA;
    Chunks(out_h, [&](int first, int end) {
      for (int y = first; y < end; ++y) {
        CopyRow(src + static_cast<std::size_t>(y) * stride, out_w, swap, out.Row(y));
      }
    });
    return out;
  }
  if (factor == 2) {
    // The common halving of a dense display: whole 2 x 2 blocks in SIMD, the
    // odd last column (if any) below.
    const bool swap = channel_order == kChannelsBGRA;
    const int pairs = width / 2;
    Chunks(out_h, [&](int first, int end) {
      for (int y = first; y < end; ++y) {
        const std::uint8_t* a = src + static_cast<std::size_t>(2 * y) * stride;
        const std::uint8_t* b = 2 * y + 1 < height ? a + stride : a;
        std::uint8_t* dst = out.Row(y);
        HalveRow(a, b, pairs, swap, dst);
        if (pairs < out_w) {  // a last odd column: a 2 x 1 block (or 1 x 1)
          for (int c = 0; c < 3; ++c) {
            const int at = 4 * (width - 1) + (c == 1 ? 1 : (c == 0 ? red : blue));
            dst[4 * pairs + c] = static_cast<std::uint8_t>((a[at] + b[at] + 1u) / 2);
          }
          dst[4 * pairs + 3] = 255;
        }
      }
    });
    return out;
  }
  Chunks(out_h, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const int y0 = y * factor;
      const int y1 = std::min(y0 + factor, height);
      std::uint8_t* dst = out.Row(y);
      for (int x = 0; x < out_w; ++x) {
        const int x0 = x * factor;
        const int x1 = std::min(x0 + factor, width);
        std::uint32_t r = 0, g = 0, b = 0;
        for (int sy = y0; sy < y1; ++sy) {
          const std::uint8_t* p = src + static_cast<std::size_t>(sy) * stride + 4 * x0;
          for (int sx = x0; sx < x1; ++sx, p += 4) {
            r += p[red];
            g += p[1];
            b += p[blue];
          }
        }
        const std::uint32_t count = static_cast<std::uint32_t>((y1 - y0) * (x1 - x0));
        dst[4 * x + 0] = static_cast<std::uint8_t>((r + count / 2) / count);
        dst[4 * x + 1] = static_cast<std::uint8_t>((g + count / 2) / count);
        dst[4 * x + 2] = static_cast<std::uint8_t>((b + count / 2) / count);
        dst[4 * x + 3] = 255;
      }
    }
  });
  return out;
}

Result<ImagePtr> Downsample(ImagePtr image, int factor) {
  if (!image || factor <= 1) return image;
  auto out =
      Resample(image->pix, image->stride, image->width, image->height, kChannelsRGBA, factor);
  if (!out) return derrors::Fail(out.error());
  return std::make_shared<const Image>(std::move(*out));
}

}  // namespace mivo::frame
