// The screen pictures the screenshots show, private to the capture: each
// picture decoded once and kept while its file stays the same file, read
// on a thread of its own, at most one read of a path at a time. Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "macshim/bitmap/bitmap.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace macshim::capture::internal {

// A screen's picture: its decoded pixels (one reference, the holder's to
// release), or none with what is wrong. A missing file has neither: its
// screen shows the windows.
struct Picture {
  bitmap::ImageRef image = nullptr;
  std::string problem;  // as it reads after the path: "cannot be read: Permission denied"
};
using PictureHandler = std::function<void(Picture picture)>;

// Hands done the picture at path, exactly once: on the calling thread when
// the picture kept is still the file's, when the file is missing or when
// its path can hold no picture; else, once a read of the file (the one in
// flight, or a new one) has ended, as a block on `deliver`. field names the
// picture in warnings ("screens[1].image"). Never throws.
void FindPicture(const std::string& path, const std::string& field, PictureHandler done,
                 const std::shared_ptr<dispatch::Queue>& deliver) noexcept;

// Test controls, kept in capture.cpp: called by each read before it begins.
void BeforeRead();

}  // namespace macshim::capture::internal
