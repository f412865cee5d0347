#include "macshim/desktop/picture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "macshim/desktop/model.hpp"

namespace macshim::desktop {
namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
// A chunk: its length, its type, its body, its CRC.
constexpr std::uint64_t kChunkHead = 8;
constexpr std::uint64_t kChunkOverhead = 12;
constexpr std::uint32_t kMaxChunkLength = 0x7fffffff;

PictureProblem Problem(PictureFault fault, std::string what) { return {fault, std::move(what)}; }

PictureProblem NotAPng() { return Problem(PictureFault::kNotAPng, "is not a PNG"); }
PictureProblem CutShort() { return Problem(PictureFault::kNotAPng, "is cut short before its image data"); }
PictureProblem NotRegular() { return Problem(PictureFault::kNotARegularFile, "is not a regular file"); }

// The problem of a failed open or stat, from its errno.
PictureProblem FromErrno(int err) {
  if (err == ENOENT) return Problem(PictureFault::kMissing, "is missing");
  return Problem(PictureFault::kUnreadable, "cannot be read: " + std::generic_category().message(err));
}

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Reads n bytes at `at` into out; false when the file ends first or a read
// fails.
bool ReadAt(int fd, std::uint64_t at, void* out, std::size_t n) {
  auto* to = static_cast<char*>(out);
  while (n > 0) {
    const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    at += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// Reads of a file at increasing offsets through a window of a few
// kilobytes: the chunk walk asks for each chunk's eight head bytes, so a
// body longer than the window is seeked past and never read.
class Window {
 public:
  Window(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  // Copies n (at most the window's size) bytes at `at` to out; false when
  // the file ends first or a read fails.
  bool Read(std::uint64_t at, void* out, std::size_t n) {
    if (at < start_ || at + n > start_ + length_) {
      if (at >= size_) return false;
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), size_ - at));
      if (want < n || !ReadAt(fd_, at, buffer_.data(), want)) return false;
      start_ = at;
      length_ = want;
    }
    std::memcpy(out, buffer_.data() + (at - start_), n);
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
  std::array<std::uint8_t, 4096> buffer_{};
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
};

// Channels of a colour type with the bit depths it allows; 0 for none.
int Channels(std::uint8_t color_type, std::uint8_t depth) {
  const bool byte = depth == 8 || depth == 16;
  const bool sub_byte = depth == 1 || depth == 2 || depth == 4;
  switch (color_type) {
    case 0: return byte || sub_byte ? 1 : 0;  // grey
    case 2: return byte ? 3 : 0;              // RGB
    case 3: return depth != 16 && (byte || sub_byte) ? 1 : 0;  // palette
    case 4: return byte ? 2 : 0;              // grey and alpha
    case 6: return byte ? 4 : 0;              // RGBA
    default: return 0;
  }
}

// The header from the file: the signature, the header chunk and its
// fields, then the chunks up to the first image data.
std::expected<PictureHeader, PictureProblem> ReadHeader(int fd, std::uint64_t size) {
  Window window(fd, size);
  std::array<std::uint8_t, 8 + kChunkHead + 13> head{};
  if (!window.Read(0, head.data(), 8)) return std::unexpected(NotAPng());
  if (std::memcmp(head.data(), kSignature.data(), 8) != 0) return std::unexpected(NotAPng());
  if (!window.Read(0, head.data(), head.size())) return std::unexpected(CutShort());
  if (Be32(head.data() + 8) != 13 || std::memcmp(head.data() + 12, "IHDR", 4) != 0) {
    return std::unexpected(NotAPng());
  }
  const std::uint8_t* ihdr = head.data() + 16;
  PictureHeader header;
  header.width = Be32(ihdr);
  header.height = Be32(ihdr + 4);
  header.bit_depth = ihdr[8];
  header.color_type = ihdr[9];
  const std::uint8_t compression = ihdr[10], filter = ihdr[11], interlace = ihdr[12];
  header.interlaced = interlace == 1;
  if (header.width == 0 || header.height == 0 || header.width > kMaxChunkLength || header.height > kMaxChunkLength ||
      Channels(header.color_type, header.bit_depth) == 0 || compression != 0 || filter != 0 || interlace > 1) {
    return std::unexpected(NotAPng());
  }
  if (!PictureSizeAllowed(header.width, header.height)) {
    return std::unexpected(Problem(PictureFault::kTooManyPixels,
                                   "is " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                                       " pixels; a screen picture may have at most " +
                                       std::to_string(kMaxPictureSide) + " pixels on a side and " +
                                       std::to_string(kMaxPicturePixels) + " in all"));
  }
  if (const std::uint64_t most = MaxPictureBytes(header); size > most) {
    return std::unexpected(Problem(PictureFault::kTooLong, "is " + std::to_string(size) + " bytes long; a PNG of " +
                                                               std::to_string(header.width) + "x" +
                                                               std::to_string(header.height) + " pixels takes at most " +
                                                               std::to_string(most)));
  }
  // The chunks after the header: each one's head is read, its body and CRC
  // seeked past.
  for (std::uint64_t at = 8 + kChunkOverhead + 13;;) {
    if (at + kChunkHead > size) return std::unexpected(CutShort());
    if (at >= kMaxBytesBeforeImageData) {
      return std::unexpected(Problem(PictureFault::kImageDataTooLate, "has no image data within its first " +
                                                                          std::to_string(kMaxBytesBeforeImageData) +
                                                                          " bytes"));
    }
    std::array<std::uint8_t, kChunkHead> chunk{};
    if (!window.Read(at, chunk.data(), chunk.size())) return std::unexpected(CutShort());
    const std::uint32_t length = Be32(chunk.data());
    if (length > kMaxChunkLength) return std::unexpected(NotAPng());
    const std::string_view type(reinterpret_cast<const char*>(chunk.data()) + 4, 4);
    if (type == "IDAT") {
      header.image_data_at = at;
      return header;
    }
    if (type == "IEND") return std::unexpected(Problem(PictureFault::kNotAPng, "has no image data"));
    at += kChunkOverhead + length;
  }
}

// The stream's state: reads go to the file at `at` and stop at `end`.
struct Bounded {
  int fd = -1;
  std::uint64_t at = 0;
  std::uint64_t end = 0;
};

ssize_t BoundedRead(void* cookie, char* buf, std::size_t size) {
  auto* b = static_cast<Bounded*>(cookie);
  if (b->at >= b->end) return 0;
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, b->end - b->at));
  for (;;) {
    const ssize_t got = ::pread(b->fd, buf, size, static_cast<off_t>(b->at));
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) b->at += static_cast<std::uint64_t>(got);
    return got;
  }
}

int BoundedSeek(void* cookie, off64_t* offset, int whence) {
  auto* b = static_cast<Bounded*>(cookie);
  std::int64_t to = *offset;
  if (whence == SEEK_CUR) to += static_cast<std::int64_t>(b->at);
  else if (whence == SEEK_END) to += static_cast<std::int64_t>(b->end);
  if (to < 0) return -1;
  b->at = static_cast<std::uint64_t>(to);
  *offset = to;
  return 0;
}

int BoundedClose(void* cookie) {
  auto* b = static_cast<Bounded*>(cookie);
  const int closed = ::close(b->fd);
  delete b;
  return closed;
}

// A stream over fd that reads no further than end; it owns fd. Null when
// it cannot be made (fd is then still the caller's).
std::FILE* BoundedStream(int fd, std::uint64_t end) {
  auto* b = new (std::nothrow) Bounded{fd, 0, end};
  if (b == nullptr) return nullptr;
  std::FILE* stream = ::fopencookie(b, "rb", {&BoundedRead, nullptr, &BoundedSeek, &BoundedClose});
  if (stream == nullptr) delete b;
  return stream;
}

// Closes a file descriptor on every way out unless released.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::uint64_t MaxPictureBytes(const PictureHeader& header) {
  const std::uint64_t bits =
      static_cast<std::uint64_t>(Channels(header.color_type, header.bit_depth)) * header.bit_depth;
  // The image data's bytes for a w × h picture: a filter byte and the
  // packed pixels of every row.
  auto rows = [&](std::uint64_t w, std::uint64_t h) { return w == 0 ? 0 : h * (1 + (w * bits + 7) / 8); };
  std::uint64_t raw = 0;
  if (!header.interlaced) {
    raw = rows(header.width, header.height);
  } else {
    // Adam7: each pass takes every dx-th pixel from x0 of every dy-th row
    // from y0.
    constexpr std::array<std::array<std::uint64_t, 4>, 7> kPasses{{
        {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
    for (const auto& [x0, y0, dx, dy] : kPasses) {
      const std::uint64_t w = header.width > x0 ? (header.width - x0 + dx - 1) / dx : 0;
      const std::uint64_t h = header.height > y0 ? (header.height - y0 + dy - 1) / dy : 0;
      raw += rows(w, h);
    }
  }
  return 2 * kMaxBytesBeforeImageData + raw + raw / 8 + (std::uint64_t{64} << 10);
}

std::expected<OpenedPicture, PictureProblem> OpenPicture(const std::string& path) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (fd.get() < 0) {
    const int err = errno;
    // A socket, say, opens not at all; it is no picture either.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::unexpected(NotRegular());
    return std::unexpected(FromErrno(err));
  }
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(FromErrno(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(NotRegular());
  // Reads of a regular file never wait for a writer, whatever O_NONBLOCK
  // says; every read below goes by offset.
  auto header = ReadHeader(fd.get(), static_cast<std::uint64_t>(st.st_size));
  if (!header) return std::unexpected(header.error());
  std::FILE* stream = BoundedStream(fd.get(), MaxPictureBytes(*header));
  if (stream == nullptr) return std::unexpected(Problem(PictureFault::kUnreadable, "cannot be read: out of memory"));
  fd.release();
  return OpenedPicture{stream, *header, IdentityOf(st)};
}

std::expected<FileIdentity, PictureProblem> LookAtPicture(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(FromErrno(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(NotRegular());
  return IdentityOf(st);
}

}  // namespace macshim::desktop
