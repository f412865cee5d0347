/*
 * Draws images and fills rectangles on raw pixel buffers, with every layout passing through one
 * form: premultiplied red, green, blue and alpha as doubles from 0 to 255. DrawScaled and FillRect
 * turn a bottom-left rectangle into top-first rows, clip it with Span, and hand each remaining
 * pixel to BlendPixel, except for opaque rows that can be copied whole. ReadPixel and BlendPixel
 * do not check coordinates, so callers must clip first.
 */
#include "macshim/bitmap/pixels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace macshim::bitmap {

namespace {

std::uint8_t Clamp8(double v) {
  // Written as a negation so that NaN also gives 0 and never reaches the integer conversion.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(std::lround(v));
}

// The destination pixel span [lo, hi) that the interval [a, a + len) covers,
// clipped to [0, limit).
std::pair<int, int> Span(double a, double len, int limit) {
  if (!std::isfinite(a) || !std::isfinite(len) || len <= 0) return {0, 0};
  // Rounding goes outwards, so a partly covered pixel counts as covered: a = 0.5 with len = 1
  // gives [0, 2). Clamping comes before the conversion to int, which is undefined for values out
  // of range. An interval wholly outside collapses to an empty span, such as [10, 10) for a limit
  // of 10.
  const double lo = std::clamp(std::floor(a), 0.0, static_cast<double>(limit));
  const double hi = std::clamp(std::ceil(a + len), 0.0, static_cast<double>(limit));
  return {static_cast<int>(lo), static_cast<int>(hi)};
}

// One destination axis of a scaled draw: where destination pixel i lands in
// the source.
struct Axis {
  double origin = 0;  // destination coordinate of the source's first pixel
  double scale = 1;   // destination pixels per source pixel
  int size = 0;       // source pixels

  // Source interval [first, last] covered by destination pixel i.
  std::pair<double, double> Footprint(int i) const {
    // With origin 1 and scale 0.5, destination pixel 1 covers source pixels 0 to 2. The ends may
    // lie outside the source, so readers clamp.
    return {(i - origin) / scale, (i + 1 - origin) / scale};
  }
};

Rgba Sample(const PixelView& src, const Axis& ax, const Axis& ay, int dx, int dy, bool nearest) {
  const auto [x0, x1] = ax.Footprint(dx);
  const auto [y0, y1] = ay.Footprint(dy);
  if (nearest) {
    // Takes the source pixel under the middle of the footprint. At a fractional rectangle edge
    // that middle can fall outside the source, hence the clamp.
    const int sx = std::clamp(static_cast<int>(std::floor((x0 + x1) / 2)), 0, ax.size - 1);
    const int sy = std::clamp(static_cast<int>(std::floor((y0 + y1) / 2)), 0, ay.size - 1);
    return ReadPixel(src, sx, sy);
  }
  Rgba sum{};
  double weight = 0;
  auto add = [&](int sx, int sy, double w) {
    if (w <= 0) return;
    // Positions past the border repeat the edge pixel, so edges do not fade towards transparent.
    const Rgba p = ReadPixel(src, std::clamp(sx, 0, ax.size - 1), std::clamp(sy, 0, ay.size - 1));
    for (int c = 0; c < 4; ++c) sum[c] += p[c] * w;
    weight += w;
  };
  // Per axis: a shrinking axis covers whole source pixels by area, an
  // enlarging one interpolates between the two nearest centres.
  auto taps = [](double a0, double a1, double scale, auto&& each) {
    if (scale < 1) {
      const int first = static_cast<int>(std::floor(a0));
      const int last = static_cast<int>(std::ceil(a1));
      for (int s = first; s < last; ++s) {
        // The weight is the length of the overlap. Shrinking 3 pixels to 2 gives the first one the
        // footprint [0, 1.5], so pixel 0 weighs 1 and pixel 1 weighs 0.5.
        const double w = std::min<double>(s + 1, a1) - std::max<double>(s, a0);
        each(s, w);
      }
    } else {
      // Source pixel s has its centre at s + 0.5, so subtracting 0.5 makes whole numbers mean
      // centres. When enlarging twofold, destination pixel 1 has its middle at 0.75, so c = 0.25
      // and pixels 0 and 1 weigh 0.75 and 0.25.
      const double c = (a0 + a1) / 2 - 0.5;
      const int s = static_cast<int>(std::floor(c));
      const double f = c - s;
      each(s, 1 - f);
      each(s + 1, f);
    }
  };
  // Each axis picks its own method, so a picture can be averaged in height while it is
  // interpolated in width.
  taps(y0, y1, ay.scale, [&](int sy, double wy) {
    taps(x0, x1, ax.scale, [&](int sx, double wx) { add(sx, sy, wx * wy); });
  });
  if (weight <= 0) return {};
  // Area weights add up to the footprint's size rather than 1, for example 4 when 2 × 2 pixels
  // become one.
  for (double& c : sum) c /= weight;
  return sum;
}

}  // namespace

Rgba ReadPixel(const PixelView& view, int x, int y) {
  const std::uint8_t* p = view.data + static_cast<std::size_t>(y) * view.bytes_per_row;
  switch (view.layout) {
    case kBitmapGray: {
      const double g = p[x];
      return {g, g, g, 255};
    }
    case kBitmapBGRA:
      p += 4 * static_cast<std::size_t>(x);
      return {static_cast<double>(p[2]), static_cast<double>(p[1]), static_cast<double>(p[0]),
              static_cast<double>(p[3])};
    default:
      p += 4 * static_cast<std::size_t>(x);
      return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]),
              static_cast<double>(p[3])};
  }
}

void BlendPixel(const MutablePixelView& view, int x, int y, const Rgba& src) {
  PixelView read{view.data, view.width, view.height, view.bytes_per_row, view.layout};
  Rgba out = src;
  if (src[3] < 255) {
    const Rgba dst = ReadPixel(read, x, y);
    // The source is already multiplied by its alpha, so only the destination is scaled, by the
    // share the source leaves uncovered.
    const double keep = (255 - src[3]) / 255;
    for (int c = 0; c < 4; ++c) out[c] = src[c] + dst[c] * keep;
  }
  std::uint8_t* p = view.data + static_cast<std::size_t>(y) * view.bytes_per_row;
  switch (view.layout) {
    case kBitmapGray:
      // The weights add up to 1000, so white stays 255, while pure red becomes 76. Alpha is
      // dropped, as this layout cannot hold it.
      p[x] = Clamp8((299 * out[0] + 587 * out[1] + 114 * out[2]) / 1000);
      break;
    case kBitmapBGRA:
      p += 4 * static_cast<std::size_t>(x);
      p[0] = Clamp8(out[2]), p[1] = Clamp8(out[1]), p[2] = Clamp8(out[0]), p[3] = Clamp8(out[3]);
      break;
    default:
      p += 4 * static_cast<std::size_t>(x);
      p[0] = Clamp8(out[0]), p[1] = Clamp8(out[1]), p[2] = Clamp8(out[2]), p[3] = Clamp8(out[3]);
      break;
  }
}

void DrawScaled(const MutablePixelView& dst, Rect rect, const PixelView& src, bool nearest) {
  // Keeps the scales below from dividing by zero and the sampling clamps from getting an upper
  // bound of -1.
  if (src.width <= 0 || src.height <= 0) return;
  // Rows are stored top first; rect's y counts from the bottom.
  const double top = dst.height - (rect.y + rect.height);
  const auto [x_lo, x_hi] = Span(rect.x, rect.width, dst.width);
  const auto [y_lo, y_hi] = Span(top, rect.height, dst.height);
  if (x_lo >= x_hi || y_lo >= y_hi) return;
  // The axes use the unclipped rectangle, so a picture partly off the edge is cut rather than
  // squeezed into view.
  const Axis ax{rect.x, rect.width / src.width, src.width};
  const Axis ay{top, rect.height / src.height, src.height};
  // Both scales must be 1 and both offsets whole; only then does each destination pixel match
  // exactly one source pixel.
  const bool exact = ax.scale == 1 && ay.scale == 1 && rect.x == std::floor(rect.x) && top == std::floor(top);
  const int bytes = src.layout == kBitmapGray ? 1 : 4;
  const std::size_t run = static_cast<std::size_t>(x_hi - x_lo) * static_cast<std::size_t>(bytes);
  for (int dy = y_lo; dy < y_hi; ++dy) {
    if (exact && src.layout == dst.layout) {
      // Opaque pixels of the same layout, one to one, are copied as they
      // are: what blending each of them would store.
      const std::uint8_t* from = src.data + static_cast<std::size_t>(dy - static_cast<int>(top)) * src.bytes_per_row +
                                 static_cast<std::size_t>(x_lo - static_cast<int>(rect.x)) * bytes;
      bool opaque = true;
      // Checks every fourth byte, the alpha in both colour layouts. Grey rows skip the loop and
      // count as opaque. The choice is made per row, so one see-through pixel sends only its own
      // row to blending.
      for (std::size_t i = 3; bytes == 4 && opaque && i < run; i += 4) opaque = from[i] == 255;
      if (opaque) {
        std::memcpy(dst.data + static_cast<std::size_t>(dy) * dst.bytes_per_row + static_cast<std::size_t>(x_lo) * bytes,
                    from, run);
        continue;
      }
    }
    for (int dx = x_lo; dx < x_hi; ++dx) {
      if (exact) {
        BlendPixel(dst, dx, dy,
                   ReadPixel(src, dx - static_cast<int>(rect.x), dy - static_cast<int>(top)));
      } else {
        BlendPixel(dst, dx, dy, Sample(src, ax, ay, dx, dy, nearest));
      }
    }
  }
}

void FillRect(const MutablePixelView& dst, Rect rect, Color color) {
  const double top = dst.height - (rect.y + rect.height);
  const auto [x_lo, x_hi] = Span(rect.x, rect.width, dst.width);
  const auto [y_lo, y_hi] = Span(top, rect.height, dst.height);
  const double a = std::clamp(color.alpha, 0.0, 1.0);
  // Colours are premultiplied here, as BlendPixel expects: full red at alpha 0.5 becomes 127.5 red
  // with 127.5 alpha.
  const Rgba src{std::clamp(color.red, 0.0, 1.0) * a * 255, std::clamp(color.green, 0.0, 1.0) * a * 255,
                 std::clamp(color.blue, 0.0, 1.0) * a * 255, a * 255};
  for (int y = y_lo; y < y_hi; ++y) {
    for (int x = x_lo; x < x_hi; ++x) BlendPixel(dst, x, y, src);
  }
}

}  // namespace macshim::bitmap
