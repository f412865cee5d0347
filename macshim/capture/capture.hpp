// The stand-in for the platform's screen-capture framework: the shareable
// content (displays and applications of the desktop), content filters that
// leave applications out, and screenshots of a display or of a part of it
// at a chosen output size.
//
// What a screenshot shows: a screen that names an image in the desktop
// carries that picture, stretched over the whole display (a screenshot of
// the desktop, say), and over it only windows of this process (the
// overlay); a screen without one shows the desktop's windows, back to
// front, as light panels with their title and the labels of their
// elements. Windows of a left-out application, windows that are not on
// screen and windows that are shared with no one never show; the pointer
// never shows. Completions run on a global queue.
//
// A screenshot is at most desktop::kMaxPictureSide pixels on a side and
// desktop::kMaxPicturePixels in all, and so is a screen's picture; a larger
// one, or one whose pixels cannot be held, fails that screenshot with an
// error text (the handler is called all the same).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "macshim/bitmap/bitmap.hpp"
#include "macshim/desktop/model.hpp"

namespace macshim::capture {

struct Display {
  std::uint32_t display_id = 0;
  desktop::Rect frame;  // global points
};

struct Application {
  pid_t process_id = 0;
  std::string bundle_id;
  std::string name;
};

struct ShareableContent {
  std::vector<Display> displays;
  std::vector<Application> applications;
};

// Called once with the content, or with none and an error text.
using ContentHandler = std::function<void(std::optional<ShareableContent> content, std::string error)>;
void GetShareableContent(ContentHandler handler);

struct ContentFilter {
  Display display;
  std::vector<Application> excluded_applications;
};

struct StreamConfiguration {
  std::size_t width = 0;   // output pixels
  std::size_t height = 0;
  // The part of the display to take, in display-local points; none for
  // the whole display.
  std::optional<desktop::Rect> source_rect;
  bool shows_cursor = true;
};

// Called once with the image (valid during the call; retain it to keep it)
// or with null and an error text.
using ImageHandler = std::function<void(bitmap::ImageRef image, std::string error)>;
void CaptureImage(const ContentFilter& filter, const StreamConfiguration& config, ImageHandler handler);

// ---- Test controls ----------------------------------------------------------

struct Faults {
  int fail_content = 0;   // the next n content queries fail
  int fail_captures = 0;  // the next n screenshots fail
  int hold_captures = 0;  // the next n screenshots wait until Release()
};
void SetFaults(const Faults& faults);
// Lets held screenshots complete.
void ReleaseHeld();
// Screenshots waiting for ReleaseHeld now.
std::int64_t HeldCaptures();
// Content queries answered so far.
std::int64_t ContentQueries();

}  // namespace macshim::capture
