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
//
// A screen's picture is read as desktop/picture.hpp says, and its decoded
// pixels are kept for as long as the file at its path stays the same file
// (device, inode, size, modification time): a file replaced, rewritten or
// grown is read again. A missing file shows the windows instead; a picture
// that is there but cannot be shown (unreadable, no regular file, no PNG,
// cut short, too large) fails the screenshots of its screen, and what could
// not be read is never kept, so the next screenshot reads it again. Each
// such problem is told once, when it differs from the last one told for
// that picture: a line on standard error, which a program's log takes in,
// and a "picture" entry in the desktop's log. A picture is read on a thread
// of its own, at most one read of a file at a time (screenshots that want
// it meanwhile wait for that read), so a slow read holds up only the
// screenshots of its own screen, never the queues that others need.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
// Raised by whoever asked for a screenshot once nobody waits for it any
// more: a screenshot that has not begun by then (still queued, or waiting
// for its screen's picture) is not taken, and its handler gets null and
// kCancelled. Shared, so that either side may go first.
using CancelToken = std::shared_ptr<std::atomic<bool>>;
inline constexpr std::string_view kCancelled = "the screenshot was cancelled";
void CaptureImage(const ContentFilter& filter, const StreamConfiguration& config, ImageHandler handler,
                  CancelToken cancel = nullptr);

// ---- Test controls ----------------------------------------------------------

struct Faults {
  int fail_content = 0;   // the next n content queries fail
  int fail_captures = 0;  // the next n screenshots fail
  int hold_captures = 0;  // the next n screenshots wait until ReleaseHeld()
  int hold_reads = 0;     // the next n reads of a screen picture wait until ReleaseHeld()
};
void SetFaults(const Faults& faults);
// Lets held screenshots and picture reads go on.
void ReleaseHeld();
// Screenshots waiting for ReleaseHeld now.
std::int64_t HeldCaptures();
// Picture reads waiting for ReleaseHeld now.
std::int64_t HeldReads();
// Content queries answered so far.
std::int64_t ContentQueries();
// Reads of screen pictures begun so far.
std::int64_t PictureReads();

}  // namespace macshim::capture
