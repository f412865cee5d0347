// Rectangle detection of the vision stand-in: the rectangles of the
// picture's layout (page.hpp) that the request's settings ask for.
#include <algorithm>
#include <string>
#include <vector>

#include "macshim/vision/grey.hpp"
#include "macshim/vision/page.hpp"
#include "macshim/vision/vision.hpp"

namespace macshim::vision {

using internal::Grey;
using internal::Normalize;
using internal::Workers;

// Filters the layout's rectangles by the request's limits. results_ is cleared first and set only
// at the end, so a failed or canceled run leaves it unset, while a run that finds nothing leaves
// an empty list.
bool RectangleRequest::Run(bitmap::ImageRef image, std::string* error) {
  results_.reset();
  auto grey = Grey(image, 1);
  if (!grey) {
    *error = "the image could not be prepared for rectangle detection";
    return false;
  }
  // The page views grey's pixels, so grey must outlive it.
  const auto page = page::Page::Analyse(grey->View(), Workers(*this), [this] { return Canceled(); });
  if (!page) {
    *error = "the rectangle request was canceled";
    return false;
  }
  const double w = grey->width, h = grey->height;
  // The least side is a share of the picture's shorter side: 0.2 of a 1000 by 600 picture is 120
  // pixels.
  const double least = static_cast<double>(minimum_size) * std::min(w, h);
  std::vector<RectangleObservation> found;
  for (const page::Rectangle& r : page->Rectangles()) {
    // Only rectangles kept count towards the limit; zero or less means no limit.
    if (maximum_observations > 0 && found.size() >= static_cast<std::size_t>(maximum_observations)) break;
    const double rw = r.box.Width(), rh = r.box.Height();
    const double aspect = rw / rh;
    // Aspect is width over height in pixels, so 300 by 100 gives 3.
    if (std::min(rw, rh) < least || aspect < minimum_aspect_ratio || aspect > maximum_aspect_ratio) continue;
    RectangleObservation obs;
    obs.bounding_box = Normalize(r.box.left, r.box.top, r.box.right, r.box.bottom, grey->width, grey->height);
    const NormalizedRect& b = obs.bounding_box;
    // Normalized y grows upward, so the top corners add the height.
    obs.bottom_left = {b.x, b.y};
    obs.bottom_right = {b.x + b.width, b.y};
    obs.top_left = {b.x, b.y + b.height};
    obs.top_right = {b.x + b.width, b.y + b.height};
    obs.confidence = r.confidence;
    found.push_back(obs);
  }
  results_ = std::move(found);
  return true;
}

}  // namespace macshim::vision
