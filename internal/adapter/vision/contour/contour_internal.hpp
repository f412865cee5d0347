// The stages of the contour detector, exposed for its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "internal/adapter/vision/contour/contour.hpp"

namespace mivo::contour::detail {

// A row-major W x H plane of one value type.
template <class T>
struct Plane {
  int w = 0;
  int h = 0;
  std::unique_ptr<T[]> data;

  Plane() = default;
  // Uninitialised unless zero is set.
  Plane(int width, int height, bool zero = false) : w(width), h(height) {
    const auto n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    data = zero ? std::make_unique<T[]>(n) : std::make_unique_for_overwrite<T[]>(n);
  }
  T* Row(int y) { return data.get() + static_cast<std::size_t>(y) * w; }
  const T* Row(int y) const { return data.get() + static_cast<std::size_t>(y) * w; }
  T& At(int x, int y) { return Row(y)[x]; }
  const T& At(int x, int y) const { return Row(y)[x]; }
};

// One connected region of the edge mask; coordinates in pixels, inclusive.
struct Component {
  std::int64_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  std::int64_t parent = -1, first_child = -1, next_sibling = -1;

  std::int64_t Area() const { return (max_x - min_x + 1) * (max_y - min_y + 1); }
};

// Marks of the edge pass: a local maximum at least the low threshold is a
// weak candidate; one at least the high threshold is an edge at once, and
// weak candidates that an edge reaches become edges.
inline constexpr std::uint8_t kWeak = 1;
inline constexpr std::uint8_t kEdge = 255;

// The edges of a frame as Detect finds them: kEdge marks an edge; weak
// candidates that no edge reached keep kWeak (ignored by the later
// stages). rows[y] is non-zero when row y holds an edge, and bit b of
// blocks[y * words + k] is set when row y may hold one in the 64 columns
// from 64 (64 k + b): the later stages visit only those.
struct Edges {
  Plane<std::uint8_t> marks;
  std::vector<std::uint8_t> rows;
  int words = 0;
  std::vector<std::uint64_t> blocks;

  // Marks uninitialised unless zero is set; no edges noted.
  Edges(int w, int h, bool zero = false)
      : marks(w, h, zero),
        rows(static_cast<std::size_t>(h)),
        words((w + 4095) / 4096),
        blocks(static_cast<std::size_t>(h) * words) {}

  // Notes an edge at (x, y) (the mark itself is the caller's).
  void Note(int x, int y) {
    rows[y] = 1;
    blocks[static_cast<std::size_t>(y) * words + x / 4096] |= std::uint64_t{1} << (x / 64 % 64);
  }
};

// The stages one by one, each over a whole plane.
Plane<std::uint8_t> Grayscale(const frame::Image& img);
Plane<std::uint8_t> GaussianBlur(const Plane<std::uint8_t>& grey);
// Grayscale and GaussianBlur in one pass over the frame.
Plane<std::uint8_t> BlurredGrey(const frame::Image& img);
// The edge mask (0 or 255) of a blurred plane.
Plane<std::uint8_t> CannyEdges(const Plane<std::uint8_t>& blurred, std::int64_t low,
                               std::int64_t high);
// Dilation of the 255 pixels of mask by the scale's rectangle.
Plane<std::uint8_t> Dilate(const Plane<std::uint8_t>& mask, double scale);
std::vector<Component> ConnectedComponents(const Plane<std::uint8_t>& mask);

// What Detect runs: grey conversion, blur and edges in one pass over bands
// of rows (no grey or blurred plane is kept)...
Edges FindEdges(const frame::Image& img, std::int64_t low, std::int64_t high);
// ...then the dilated edges' regions, found run by run without a dilated
// plane. The same regions as ConnectedComponents(Dilate(edges, scale)).
std::vector<Component> EdgeComponents(const Edges& edges, double scale);

// The direction class (0 to 3) of n gradients as the edge pass finds it.
void DirectionClasses(const std::int16_t* gx, const std::int16_t* gy, int n, std::uint8_t* cls);

void BuildHierarchy(std::vector<Component>& comps);
std::vector<geom::Rect> FilterTargets(const std::vector<Component>& comps, double scale,
                                      const Options& options);

}  // namespace mivo::contour::detail
