// Screen pictures: the PNG file a screen of the desktop shows. Opening one
// never waits for a writer and reads a bounded part of the file: the header
// is found by walking the PNG's chunks up to its image data, seeking past
// their bodies, and a stream over the file stops where a picture within the
// limits of a screenshot must have ended. The desktop file checks each
// picture this way when it is read; the capture reads the pictures the
// same way. Everything here may be called on any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>

namespace macshim::desktop {

// What tells one file at a path from another put there since: a file
// replaced, rewritten or grown has another identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What a PNG's header says of its pixels, and where its image data begins.
struct PictureHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bit_depth = 0;
  std::uint8_t color_type = 0;
  bool interlaced = false;
  std::uint64_t image_data_at = 0;  // where the first image data (IDAT) chunk starts
};

// A screen picture's image data begins within this many bytes of the
// file's start: the chunks before it (the header, a palette, text and
// other ancillary chunks) are walked over with seeks, a few kilobytes read
// at a time, and this bounds that walk.
inline constexpr std::uint64_t kMaxBytesBeforeImageData = std::uint64_t{8} << 20;

// The most bytes a PNG with this header takes: its rows as the filtered
// scanlines the image data holds (a filter byte each; an interlaced
// picture's seven passes counted one by one), stored without any
// compression; an eighth of that again for the deflate stream's block
// headers and the image data chunks' own twelve bytes each (chunks down to
// about a hundred bytes, where encoders write kilobytes); 64 KiB for the
// stream's ends; and kMaxBytesBeforeImageData each for the chunks before
// and after the image data. A longer file is refused, and no read of a
// picture goes past this.
std::uint64_t MaxPictureBytes(const PictureHeader& header);

// Why a screen picture cannot be shown.
enum class PictureFault {
  kMissing,           // nothing at the path (a dangling link too): its screen shows the windows
  kUnreadable,        // there, but it cannot be opened (permission, a link loop)
  kNotARegularFile,   // a FIFO, a device, a directory, a socket
  kNotAPng,           // no PNG, or one cut short before its image data
  kTooManyPixels,     // more pixels than a screen picture may have
  kImageDataTooLate,  // no image data within kMaxBytesBeforeImageData
  kTooLong,           // a file longer than MaxPictureBytes of its header
};
struct PictureProblem {
  PictureFault fault = PictureFault::kNotAPng;
  // What is wrong, as it reads after the picture's path: "is not a regular
  // file", "cannot be read: Permission denied".
  std::string what;
};

struct OpenedPicture {
  std::FILE* stream = nullptr;  // at the file's start; the caller closes it
  PictureHeader header;
  FileIdentity identity;  // of the file opened
};

// Opens a screen picture for decoding and checks its header. The open does
// not block (O_NONBLOCK), and anything but a regular file is then refused,
// so a path that names a FIFO, or is swapped for one after any earlier
// look, opens nothing whose reads could wait. The stream reads no further
// than MaxPictureBytes of the header: a file that has grown since reads as
// one cut short.
std::expected<OpenedPicture, PictureProblem> OpenPicture(const std::string& path);

// Looks at a picture's path without opening it: the identity of the
// regular file there, or why there is none (kMissing, kUnreadable,
// kNotARegularFile).
std::expected<FileIdentity, PictureProblem> LookAtPicture(const std::string& path);

}  // namespace macshim::desktop
