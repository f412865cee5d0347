// The edge pass of the contour detector: grey conversion, blur, Sobel
// gradients, non-maximum suppression and hysteresis, row by row in bands.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "internal/adapter/vision/contour/contour_internal.hpp"

namespace mivo::contour::detail {
namespace {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Row kernels, shared by the stand-alone stages and the fused passes of
// Detect so both compute exactly the same values. SSE2 is part of every
// x86-64 processor.

// grey = (77 red + 150 green + 29 blue + 128) >> 8. When `next` is given,
// the row to be converted after this one is fetched into the cache on the
// way: the frame is read once, from memory, and the work between two rows
// hides the wait.
void GreyRow(const std::uint8_t* __restrict p, int w, std::uint8_t* __restrict g,
             const std::uint8_t* next = nullptr) {
  // Red and blue, then green and alpha, as 16-bit lanes; one multiply-add
  // per pair weighs them.
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  const __m128i rb_weights = _mm_set_epi16(29, 77, 29, 77, 29, 77, 29, 77);
  const __m128i ga_weights = _mm_set_epi16(0, 150, 0, 150, 0, 150, 0, 150);
  const __m128i round = _mm_set1_epi32(128);
  auto four = [&](const std::uint8_t* q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i rb = _mm_madd_epi16(_mm_and_si128(v, low_bytes), rb_weights);
    const __m128i ga = _mm_madd_epi16(_mm_srli_epi16(v, 8), ga_weights);
    return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(rb, ga), round), 8);
  };
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    if (next != nullptr && x % 16 == 0) {
      _mm_prefetch(reinterpret_cast<const char*>(next + 4 * x), _MM_HINT_T0);
    }
    const __m128i words = _mm_packs_epi32(four(p + 4 * x), four(p + 4 * x + 16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(g + x), _mm_packus_epi16(words, words));
  }
  for (; x < w; ++x) {
    const std::uint32_t v = 77u * p[4 * x] + 150u * p[4 * x + 1] + 29u * p[4 * x + 2] + 128u;
    g[x] = static_cast<std::uint8_t>(v >> 8);
  }
}

inline std::uint8_t Tap(unsigned a, unsigned b, unsigned c, unsigned d, unsigned e) {
  return static_cast<std::uint8_t>((a + 4 * b + 6 * c + 4 * d + e + 8) >> 4);
}

// Horizontal 1 4 6 4 1 pass; samples beyond the row repeat its end pixels.
void HBlurRow(const std::uint8_t* __restrict s, int w, std::uint8_t* __restrict t) {
  auto at = [&](int x) { return s[Clamp(x, 0, w - 1)]; };
  const int head = std::min(2, w);
  for (int x = 0; x < head; ++x) t[x] = Tap(at(x - 2), at(x - 1), s[x], at(x + 1), at(x + 2));
  for (int x = 2; x < w - 2; ++x) t[x] = Tap(s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2]);
  for (int x = std::max(head, w - 2); x < w; ++x) {
    t[x] = Tap(at(x - 2), at(x - 1), s[x], at(x + 1), at(x + 2));
  }
}

void VBlurRow(const std::uint8_t* const r[5], int w, std::uint8_t* __restrict o) {
  const std::uint8_t* __restrict a = r[0];
  const std::uint8_t* __restrict b = r[1];
  const std::uint8_t* __restrict c = r[2];
  const std::uint8_t* __restrict d = r[3];
  const std::uint8_t* __restrict e = r[4];
  for (int x = 0; x < w; ++x) o[x] = Tap(a[x], b[x], c[x], d[x], e[x]);
}

// One row of Sobel gradients over three blurred rows: gx, gy and the
// magnitude |gx| + |gy| of interior columns; the end columns get 0.
struct GradientRow {
  std::int16_t* gx;
  std::int16_t* gy;
  std::int16_t* mag;
};

void SobelRow(const std::uint8_t* __restrict up, const std::uint8_t* __restrict mid,
              const std::uint8_t* __restrict dn, int w, const GradientRow& g) {
  std::int16_t* __restrict gx = g.gx;
  std::int16_t* __restrict gy = g.gy;
  std::int16_t* __restrict mag = g.mag;
  gx[0] = gy[0] = mag[0] = 0;
  gx[w - 1] = gy[w - 1] = mag[w - 1] = 0;
  for (int x = 1; x < w - 1; ++x) {
    const int sx =
        (up[x + 1] + 2 * mid[x + 1] + dn[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + dn[x - 1]);
    const int sy = (dn[x - 1] + 2 * dn[x] + dn[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
    gx[x] = static_cast<std::int16_t>(sx);
    gy[x] = static_cast<std::int16_t>(sy);
    mag[x] = static_cast<std::int16_t>(std::abs(sx) + std::abs(sy));
  }
}

// The mark of pixel x of a row by the rules of non-maximum suppression:
// the direction class of (gx, gy) picks the two neighbours the magnitude
// must reach. The scalar twin of the SIMD chunks of SuppressRow.
std::uint8_t SuppressPixel(const std::int16_t* up, const GradientRow& mid, const std::int16_t* dn,
                           int x, int low, int high) {
  const int v = mid.mag[x];
  if (v < low) return 0;
  const int gx = mid.gx[x], gy = mid.gy[x];
  const int ax = std::abs(gx), ay = std::abs(gy);
  const std::int16_t* m = mid.mag;
  bool ok;
  if (1024 * ay <= 424 * ax) {  // 424/1024 and 2472/1024: tan 22.5 and 67.5 degrees
    ok = v >= m[x - 1] && v >= m[x + 1];
  } else if (1024 * ay >= 2472 * ax) {
    ok = v >= up[x] && v >= dn[x];
  } else if ((gx ^ gy) >= 0) {  // both signs equal: upper right and lower left
    ok = v >= up[x + 1] && v >= dn[x - 1];
  } else {
    ok = v >= up[x - 1] && v >= dn[x + 1];
  }
  return ok ? (v >= high ? kEdge : kWeak) : 0;
}

// Eight pixels from x of a 16-bit row.
inline __m128i Load8(const std::int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// The direction classes of eight gradients as lane masks: horizontal
// (class 0), else vertical (class 2), else falling (class 3: the signs of gx
// and gy differ) or rising (class 1).
struct Directions {
  __m128i horizontal, vertical, falling;
};

inline Directions DirectionsOf(__m128i gx, __m128i gy) {
  // Exactly: 1024 ay <= 424 ax is ay <= (53 ax) >> 7, and 1024 ay >= 2472 ax
  // is ay - 2 ax >= (53 ax + 127) >> 7 (|g| <= 1020 keeps 53 ax within 16
  // unsigned bits).
  const __m128i all = _mm_set1_epi16(-1);
  const __m128i ax = Abs16(gx), ay = Abs16(gy);
  const __m128i ax53 = _mm_mullo_epi16(ax, _mm_set1_epi16(53));
  const __m128i tan22 = _mm_srli_epi16(ax53, 7);
  const __m128i tan67 = _mm_srli_epi16(_mm_add_epi16(ax53, _mm_set1_epi16(127)), 7);
  return {_mm_andnot_si128(_mm_cmpgt_epi16(ay, tan22), all),
          _mm_andnot_si128(_mm_cmpgt_epi16(tan67, _mm_sub_epi16(ay, _mm_add_epi16(ax, ax))), all),
          _mm_srai_epi16(_mm_xor_si128(gx, gy), 15)};
}

// Non-maximum suppression of interior row y (magnitudes of rows y - 1, y,
// y + 1; gradients of row y). Marks go to out; weak candidates are appended
// to `weak` as pixel indices (they are few: most local maxima are edges at
// once); edges are noted in `edges`. Most of a screen is flat: stretches
// below the low threshold are passed over 32 or 8 pixels at a time.
void SuppressRow(const std::int16_t* __restrict up, const GradientRow& mid,
                 const std::int16_t* __restrict dn, int w, int y, int low, int high,
                 Edges& edges, std::vector<std::int32_t>& weak) {
  std::uint8_t* __restrict out = edges.marks.Row(y);
  const std::int16_t* __restrict m = mid.mag;
  const __m128i low_1 = _mm_set1_epi16(static_cast<std::int16_t>(low - 1));
  const __m128i high_1 = _mm_set1_epi16(static_cast<std::int16_t>(high - 1));
  const __m128i weak_bits = _mm_set1_epi16(kWeak);
  const __m128i edge_bits = _mm_set1_epi16(kEdge ^ kWeak);
  const std::int32_t row_base = y * w;
  out[0] = out[w - 1] = 0;
  int x = 1;
  for (; x + 8 <= w - 1; x += 8) {
    while (x + 32 <= w - 1) {
      const __m128i top = _mm_max_epi16(_mm_max_epi16(Load8(m + x), Load8(m + x + 8)),
                                        _mm_max_epi16(Load8(m + x + 16), Load8(m + x + 24)));
      if (_mm_movemask_epi8(_mm_cmpgt_epi16(top, low_1)) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_setzero_si128());
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 16), _mm_setzero_si128());
      x += 32;
    }
    if (x + 8 > w - 1) break;
    const __m128i v = Load8(m + x);
    const __m128i candidate = _mm_cmpgt_epi16(v, low_1);
    if (_mm_movemask_epi8(candidate) == 0) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_setzero_si128());
      continue;
    }
    const Directions dir = DirectionsOf(Load8(mid.gx + x), Load8(mid.gy + x));
    // A neighbour above v along each direction rules the pixel out.
    auto above = [&](const std::int16_t* a, const std::int16_t* b) {
      return _mm_or_si128(_mm_cmpgt_epi16(Load8(a), v), _mm_cmpgt_epi16(Load8(b), v));
    };
    const __m128i beaten_h = above(m + x - 1, m + x + 1);
    const __m128i beaten_v = above(up + x, dn + x);
    const __m128i beaten_rising = above(up + x + 1, dn + x - 1);
    const __m128i beaten_falling = above(up + x - 1, dn + x + 1);
    auto select = [](__m128i mask, __m128i a, __m128i b) {
      return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };
    const __m128i beaten = select(
        dir.horizontal, beaten_h,
        select(dir.vertical, beaten_v, select(dir.falling, beaten_falling, beaten_rising)));
    const __m128i keep = _mm_andnot_si128(beaten, candidate);
    const __m128i is_edge = _mm_and_si128(keep, _mm_cmpgt_epi16(v, high_1));
    const __m128i marks =
        _mm_or_si128(_mm_and_si128(keep, weak_bits), _mm_and_si128(is_edge, edge_bits));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(marks, marks));
    if (_mm_movemask_epi8(is_edge) != 0) {
      edges.Note(x, y);
      edges.Note(x + 7, y);
    }
    // Two mask bits per 16-bit lane: every other one names a pixel.
    for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(is_edge, keep))) &
                         0x5555u;
         bits != 0; bits &= bits - 1) {
      weak.push_back(row_base + x + __builtin_ctz(bits) / 2);
    }
  }
  for (; x < w - 1; ++x) {
    out[x] = SuppressPixel(up, mid, dn, x, low, high);
    if (out[x] == kEdge) edges.Note(x, y);
    if (out[x] == kWeak) weak.push_back(row_base + x);
  }
}

// Hysteresis: weak pixels connected to an edge through 8-neighbours become
// edges. The weak pixels that touch an edge start a search that spreads
// over weak neighbours. The result does not depend on the order, so it may
// run piecemeal: Spread may be given the weak pixels in parts, each once
// every neighbour it needs has its mark.
class Hysteresis {
 public:
  explicit Hysteresis(Edges& edges)
      : edges_(edges), w_(edges.marks.w), marks_(edges.marks.data.get()) {}

  // Only pixels in [lo, hi) are read or changed. Only interior pixels carry
  // marks, so every neighbour of a marked pixel lies inside the plane.
  void Spread(const std::int32_t* weak, std::size_t n, std::int32_t lo, std::int32_t hi) {
    const std::int32_t w = w_;
    const std::int32_t offsets[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    // Away from [lo, hi)'s first and last rows every neighbour may be read;
    // marks are only 0, kWeak and kEdge, so the neighbours' OR is kEdge
    // exactly when one of them is an edge.
    const std::int32_t inner_lo = lo + w, inner_hi = hi - w;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t at = weak[i];
      if (marks_[at] != kWeak) continue;
      bool touches = false;
      if (at >= inner_lo && at < inner_hi) {
        std::uint8_t any = 0;
        for (const std::int32_t off : offsets) any |= marks_[at + off];
        touches = any == kEdge;
      } else {
        for (const std::int32_t off : offsets) {
          const std::int32_t m = at + off;
          touches = touches || (m >= lo && m < hi && marks_[m] == kEdge);
        }
      }
      if (touches) Promote(at);
    }
    while (!work_.empty()) {
      const std::int32_t at = work_.back();
      work_.pop_back();
      for (const std::int32_t off : offsets) {
        const std::int32_t m = at + off;
        if (m >= lo && m < hi && marks_[m] == kWeak) Promote(m);
      }
    }
  }

 private:
  void Promote(std::int32_t at) {
    marks_[at] = kEdge;
    const std::int32_t y = at / w_;
    edges_.Note(at - y * w_, y);
    work_.push_back(at);
  }

  Edges& edges_;
  std::int32_t w_;
  std::uint8_t* marks_;
  std::vector<std::int32_t> work_;
};

// Magnitudes are at least 0 and at most 2040: a threshold below 1 would
// make flat pixels (and the border) edges, so 1 is the floor.
int EdgeThreshold(std::int64_t t) { return static_cast<int>(std::clamp<std::int64_t>(t, 1, 4096)); }

// Blurred rows of a plane that is already blurred.
class PlaneRows {
 public:
  explicit PlaneRows(const Plane<std::uint8_t>& plane) : plane_(plane) {}
  const std::uint8_t* Row(int r) { return plane_.Row(r); }

 private:
  const Plane<std::uint8_t>& plane_;
};

// Blurred grey rows computed from a frame on demand. Rows from first - 2 on
// may be asked for, each new row above the ones before, and the last four
// stay available.
class FrameRows {
 public:
  FrameRows(const frame::Image& img, int first)
      : img_(img),
        w_(img.width),
        h_(img.height),
        grey_(static_cast<std::size_t>(w_)),
        ring_(static_cast<std::size_t>(5) * w_),
        out_(static_cast<std::size_t>(4) * w_),
        next_(first - 4) {}

  const std::uint8_t* Row(int r) {
    std::uint8_t* o = out_.data() + static_cast<std::size_t>(r & 3) * w_;
    if (done_[r & 3] == r) return o;
    // Horizontally blurred grey rows r - 2 ... r + 2 (by row number modulo 5;
    // rows beyond the image repeat its edge rows), then the vertical pass.
    for (; next_ <= r + 2; ++next_) {
      GreyRow(img_.Row(Clamp(next_, 0, h_ - 1)), w_, grey_.data(),
              img_.Row(Clamp(next_ + 1, 0, h_ - 1)));
      HBlurRow(grey_.data(), w_, Slot(next_));
    }
    const std::uint8_t* rows[5] = {Slot(r - 2), Slot(r - 1), Slot(r), Slot(r + 1), Slot(r + 2)};
    VBlurRow(rows, w_, o);
    done_[r & 3] = r;
    return o;
  }

 private:
  std::uint8_t* Slot(int r) { return ring_.data() + static_cast<std::size_t>((r % 5 + 5) % 5) * w_; }

  const frame::Image& img_;
  int w_, h_;
  std::vector<std::uint8_t> grey_, ring_, out_;
  int next_;                                  // the next row to enter the ring
  int done_[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};  // the row in each slot of out_
};

// The edge pass over interior rows [first, end): gradients, suppression
// and the band's share of hysteresis (within its own rows; FindEdgesOf
// joins the bands). Blurred rows come from `rows`.
template <class Rows>
void EdgeBand(Rows& rows, int w, int h, int first, int end, int low, int high, Edges& edges) {
  // Gradients of rows r - 1, r, r + 1 by row number modulo 3.
  std::vector<std::int16_t> store(static_cast<std::size_t>(9) * w);
  auto grad = [&](int r) {
    std::int16_t* base = store.data() + static_cast<std::size_t>(3 * (r % 3)) * w;
    return GradientRow{base, base + w, base + 2 * w};
  };
  auto fill = [&](int r) {
    const GradientRow g = grad(r);
    if (r <= 0 || r >= h - 1) {
      std::memset(g.mag, 0, sizeof(std::int16_t) * w);
      return;
    }
    const std::uint8_t* up = rows.Row(r - 1);
    const std::uint8_t* mid = rows.Row(r);
    const std::uint8_t* dn = rows.Row(r + 1);
    SobelRow(up, mid, dn, w, g);
  };
  // Hysteresis follows the rows while they are in the cache: the weak
  // pixels of row y - 1 are judged once row y has its marks (weak pixels of
  // row y that an edge below reaches later are judged with row y).
  Hysteresis hysteresis(edges);
  std::vector<std::int32_t> weak;
  std::size_t judged = 0, row_start = 0;
  fill(first - 1);
  fill(first);
  for (int y = first; y < end; ++y) {
    fill(y + 1);
    row_start = weak.size();
    SuppressRow(grad(y - 1).mag, grad(y), grad(y + 1).mag, w, y, low, high, edges, weak);
    hysteresis.Spread(weak.data() + judged, row_start - judged, first * w, (y + 1) * w);
    judged = row_start;
  }
  hysteresis.Spread(weak.data() + judged, weak.size() - judged, first * w, end * w);
}

// The edges of the blurred rows of `make(first)`, banded through Rows.
template <class MakeRows>
Edges FindEdgesOf(int w, int h, std::int64_t low_threshold, std::int64_t high_threshold,
                  const MakeRows& make) {
  // Without interior pixels there is nothing to find.
  const bool flat = w < 3 || h < 3;
  Edges edges(w, h, /*zero=*/flat);
  if (flat) return edges;
  const int low = EdgeThreshold(low_threshold), high = EdgeThreshold(high_threshold);
  std::memset(edges.marks.Row(0), 0, w);
  std::memset(edges.marks.Row(h - 1), 0, w);
  std::vector<std::uint8_t> band_start(static_cast<std::size_t>(h));
  frame::Chunks(h - 2, [&](int first, int end) {
    band_start[first + 1] = 1;
    auto rows = make(first + 1);
    EdgeBand(rows, w, h, first + 1, end + 1, low, high, edges);
  });
  // Across the bands: the weak pixels left on either side of each band's
  // first row may touch an edge of the other band.
  std::vector<std::int32_t> weak;
  for (int y = 2; y < h - 1; ++y) {
    if (!band_start[y]) continue;
    for (int r = y - 1; r <= y; ++r) {
      const std::uint8_t* row = edges.marks.Row(r);
      for (int x = 1; x < w - 1; ++x) {
        if (row[x] == kWeak) weak.push_back(r * w + x);
      }
    }
  }
  Hysteresis(edges).Spread(weak.data(), weak.size(), 0, w * h);
  return edges;
}

}  // namespace

void DirectionClasses(const std::int16_t* gx, const std::int16_t* gy, int n, std::uint8_t* cls) {
  for (int i = 0; i < n; i += 8) {
    std::int16_t x[8] = {}, y[8] = {};
    const int m = std::min(8, n - i);
    std::copy(gx + i, gx + i + m, x);
    std::copy(gy + i, gy + i + m, y);
    const Directions d = DirectionsOf(Load8(x), Load8(y));
    std::int16_t h[8], v[8], f[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), d.horizontal);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), d.vertical);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f), d.falling);
    for (int k = 0; k < m; ++k) cls[i + k] = h[k] ? 0 : (v[k] ? 2 : (f[k] ? 3 : 1));
  }
}

Plane<std::uint8_t> Grayscale(const frame::Image& img) {
  Plane<std::uint8_t> grey(img.width, img.height);
  frame::Rows(img.height, [&](int first, int end) {
    for (int y = first; y < end; ++y) GreyRow(img.Row(y), img.width, grey.Row(y));
  });
  return grey;
}

Plane<std::uint8_t> GaussianBlur(const Plane<std::uint8_t>& grey) {
  const int w = grey.w, h = grey.h;
  Plane<std::uint8_t> tmp(w, h), out(w, h);
  frame::Rows(h, [&](int first, int end) {
    for (int y = first; y < end; ++y) HBlurRow(grey.Row(y), w, tmp.Row(y));
  });
  frame::Rows(h, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const std::uint8_t* rows[5];
      for (int k = 0; k < 5; ++k) rows[k] = tmp.Row(Clamp(y - 2 + k, 0, h - 1));
      VBlurRow(rows, w, out.Row(y));
    }
  });
  return out;
}

Plane<std::uint8_t> BlurredGrey(const frame::Image& img) {
  Plane<std::uint8_t> out(img.width, img.height);
  frame::Rows(img.height, [&](int first, int end) {
    FrameRows rows(img, first);
    for (int y = first; y < end; ++y) std::memcpy(out.Row(y), rows.Row(y), img.width);
  });
  return out;
}

Plane<std::uint8_t> CannyEdges(const Plane<std::uint8_t>& blurred, std::int64_t low,
                               std::int64_t high) {
  Edges edges = FindEdgesOf(blurred.w, blurred.h, low, high,
                            [&](int) { return PlaneRows(blurred); });
  Plane<std::uint8_t>& marks = edges.marks;
  const int w = marks.w;
  frame::Rows(marks.h, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::uint8_t* r = marks.Row(y);
      for (int x = 0; x < w; ++x) r[x] = r[x] == kEdge ? kEdge : 0;
    }
  });
  return std::move(marks);
}

Edges FindEdges(const frame::Image& img, std::int64_t low, std::int64_t high) {
  return FindEdgesOf(img.width, img.height, low, high,
                     [&](int first) { return FrameRows(img, first); });
}

}  // namespace mivo::contour::detail
