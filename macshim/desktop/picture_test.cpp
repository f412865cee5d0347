#include "macshim/desktop/picture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "macshim/shimtest/shimtest.hpp"

namespace macshim::desktop {
namespace {

namespace fs = std::filesystem;

std::string Be32(std::uint64_t v) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  return out;
}

// A chunk's bytes: length, type, body and a CRC (which the header walk
// does not check).
std::string Chunk(std::string_view type, const std::string& body) {
  return Be32(body.size()) + std::string(type) + body + Be32(0);
}

// A PNG's signature and header chunk: width × height, colour type and
// bit depth, no interlace.
std::string Head(std::uint32_t width, std::uint32_t height, std::uint8_t color_type = 6, std::uint8_t depth = 8) {
  std::string ihdr = Be32(width) + Be32(height);
  ihdr += static_cast<char>(depth);
  ihdr += static_cast<char>(color_type);
  ihdr += std::string(3, '\0');
  return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", ihdr);
}

// Writes the pieces at their offsets; what lies between them is a hole, so
// a file of gigabytes costs nothing.
void WriteSparse(const fs::path& path, const std::vector<std::pair<std::uint64_t, std::string>>& pieces,
                 std::uint64_t size = 0) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << path;
  for (const auto& [at, bytes] : pieces) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
  }
  if (size > 0) {
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  }
  ::close(fd);
}

class PictureTest : public ::testing::Test {
 protected:
  PictureTest() {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // The files of gigabytes are holes, but they look large.
  ~PictureTest() override { fs::remove_all(dir_); }
  fs::path Path(const std::string& name) const { return dir_ / name; }

  // The test's own folder: the tests of this file may run at once.
  fs::path dir_ = fs::path(::testing::TempDir()) /
                  (std::string("pictures-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// Whatever is wrong with a picture is told from its path and its header,
// without reading the chunks before its image data: a file of gigabytes
// is refused as fast as one of bytes.
TEST_F(PictureTest, WhatIsWrongWithAPictureIsToldFromItsPathAndHeader) {
  const std::uint64_t kGiB = std::uint64_t{1} << 30;
  fs::create_symlink(Path("nowhere.png"), Path("dangling.png"));
  fs::create_symlink(Path("loop-b.png"), Path("loop-a.png"));
  fs::create_symlink(Path("loop-a.png"), Path("loop-b.png"));
  fs::create_directories(Path("folder.png"));
  std::ofstream(Path("notes.png")) << "not a picture";
  const std::string good = Head(4, 4) + Chunk("IDAT", "x") + Chunk("IEND", "");
  std::ofstream(Path("short.png"), std::ios::binary) << good.substr(0, 20);
  std::ofstream(Path("headless.png"), std::ios::binary) << good.substr(0, 36);
  std::ofstream(Path("empty.png"), std::ios::binary) << Head(4, 4) + Chunk("IEND", "");
  std::ofstream(Path("bad-depth.png"), std::ios::binary) << Head(4, 4, 2, 4) + Chunk("IDAT", "x");
  std::ofstream(Path("huge.png"), std::ios::binary) << Head(1'000'000, 1'000'000) + Chunk("IDAT", "x");
  // The long one: 20 GB, as many private chunks of 8 MB before its data
  // would make it, under the header of a 1512x982 screenshot.
  WriteSparse(Path("long.png"), {{0, Head(1512, 982)}, {33, Be32(8'000'000) + "prVt"}}, 20 * kGiB);
  // Private chunks of 100 MB, then of 4 KB (thousands of them), before the
  // data of the largest picture there may be, in a file not longer than it
  // needs.
  WriteSparse(Path("late.png"), {{0, Head(11'520, 11'520, 6, 16)},
                                 {33, Be32(100'000'000) + "prVt"},
                                 {33 + 12 + 100'000'000, Be32(1) + "IDAT"}},
              kGiB);
  std::string many = Head(11'520, 11'520, 6, 16);
  while (many.size() < 9'000'000) many += Chunk("prVt", std::string(4096, 'p'));
  std::ofstream(Path("many.png"), std::ios::binary) << many + Chunk("IDAT", "x");

  struct Case {
    const char* name;
    PictureFault fault;
    std::string what;
  };
  PictureHeader screenshot;
  screenshot.width = 1512;
  screenshot.height = 982;
  screenshot.bit_depth = 8;
  screenshot.color_type = 6;
  const Case cases[] = {
      {"nowhere.png", PictureFault::kMissing, "is missing"},
      {"dangling.png", PictureFault::kMissing, "is missing"},
      {"loop-a.png", PictureFault::kUnreadable, "cannot be read: Too many levels of symbolic links"},
      {"folder.png", PictureFault::kNotARegularFile, "is not a regular file"},
      {"notes.png", PictureFault::kNotAPng, "is not a PNG"},
      {"short.png", PictureFault::kNotAPng, "is cut short before its image data"},
      {"headless.png", PictureFault::kNotAPng, "is cut short before its image data"},
      {"empty.png", PictureFault::kNotAPng, "has no image data"},
      {"bad-depth.png", PictureFault::kNotAPng, "is not a PNG"},
      {"huge.png", PictureFault::kTooManyPixels,
       "is 1000000x1000000 pixels; a screen picture may have at most 32768 pixels on a side and 132710400 in all"},
      {"long.png", PictureFault::kTooLong,
       "is 21474836480 bytes long; a PNG of 1512x982 pixels takes at most " +
           std::to_string(MaxPictureBytes(screenshot))},
      {"late.png", PictureFault::kImageDataTooLate, "has no image data within its first 8388608 bytes"},
      {"many.png", PictureFault::kImageDataTooLate, "has no image data within its first 8388608 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = OpenPicture(Path(c.name));
    if (opened) std::fclose(opened->stream);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().fault, c.fault);
    EXPECT_EQ(opened.error().what, c.what);
  }
  // Without opening it: only the path's own faults.
  EXPECT_EQ(LookAtPicture(Path("dangling.png")).error().fault, PictureFault::kMissing);
  EXPECT_EQ(LookAtPicture(Path("loop-a.png")).error().fault, PictureFault::kUnreadable);
  EXPECT_EQ(LookAtPicture(Path("folder.png")).error().fault, PictureFault::kNotARegularFile);
  EXPECT_TRUE(LookAtPicture(Path("long.png")).has_value());
}

// The header of a good picture, the identity of its file (another once the
// file is replaced or grows), and a stream that stops where a picture of
// that header must have ended, however long the file has grown since.
TEST_F(PictureTest, APictureIsReadNoFurtherThanItsHeaderAllows) {
  const fs::path path = Path("screen.png");
  const std::vector<std::uint8_t> grey(6 * 4 * 3, 128);
  shimtest::WritePng(path, 6, 4, grey);
  const std::uint64_t size = fs::file_size(path);
  auto opened = OpenPicture(path);
  ASSERT_TRUE(opened.has_value()) << opened.error().what;
  EXPECT_EQ(opened->header.width, 6u);
  EXPECT_EQ(opened->header.height, 4u);
  EXPECT_EQ(opened->header.color_type, 2);
  EXPECT_EQ(opened->header.bit_depth, 8);
  EXPECT_EQ(opened->header.image_data_at, 33u);
  EXPECT_EQ(opened->identity, LookAtPicture(path).value());

  // The file grows to a gigabyte while it is open.
  ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);
  EXPECT_NE(LookAtPicture(path).value(), opened->identity);
  std::vector<char> buf(1 << 20);
  std::uint64_t read = 0;
  bool from_the_start = false;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), opened->stream)) > 0; read += n) {
    if (read == 0) from_the_start = std::memcmp(buf.data(), "\x89PNG", 4) == 0;
  }
  std::fclose(opened->stream);
  EXPECT_TRUE(from_the_start);
  EXPECT_EQ(read, MaxPictureBytes(opened->header));
  EXPECT_LT(read, std::uint64_t{20} << 20) << "a 6x4 picture needs little more than the chunks around its data";
  EXPECT_GT(read, size);

  // Replaced by a file of the same size: another identity all the same.
  const auto before = LookAtPicture(path).value();
  shimtest::WritePng(Path("other.png"), 6, 4, grey);
  ASSERT_EQ(::truncate(Path("other.png").c_str(), off_t{1} << 30), 0);
  fs::rename(Path("other.png"), path);
  EXPECT_NE(LookAtPicture(path).value(), before);
}

// The bound holds every picture an encoder may write for its header: a
// picture stored without compression in small image data chunks, an
// interlaced one, packed pixels of one bit.
TEST(PictureBoundTest, EveryPictureOfAHeaderFitsItsBound) {
  struct Case {
    std::uint32_t width, height;
    std::uint8_t color_type, depth;
    bool interlaced;
    std::uint64_t raw;  // the filtered scanlines' bytes
  };
  const Case cases[] = {
      {1, 1, 6, 8, false, 5},
      {3, 2, 0, 1, false, 2 * 2},
      {9, 9, 2, 16, false, 9 * (1 + 54)},
      // Adam7 of 3x3 at 8-bit grey: passes of 1x1, none, none, 1x1, 2x1,
      // 1x2 and 3x1 pixels.
      {3, 3, 0, 8, true, 2 + 2 + 3 + 2 * 2 + 4},
      {11'520, 11'520, 6, 16, false, std::uint64_t{11'520} * (1 + 11'520 * 8)},
  };
  for (const Case& c : cases) {
    PictureHeader h;
    h.width = c.width;
    h.height = c.height;
    h.color_type = c.color_type;
    h.bit_depth = c.depth;
    h.interlaced = c.interlaced;
    // Stored deflate blocks of at most 65,535 bytes (five bytes each, six
    // of zlib's own) in image data chunks of 128 bytes, the chunks before
    // and after the data at their largest.
    const std::uint64_t stored = c.raw + 5 * (c.raw / 65'535 + 1) + 6;
    const std::uint64_t chunked = stored + 12 * ((stored + 127) / 128);
    EXPECT_GE(MaxPictureBytes(h), 2 * kMaxBytesBeforeImageData + chunked) << c.width << "x" << c.height;
    EXPECT_LE(MaxPictureBytes(h), 2 * kMaxBytesBeforeImageData + c.raw * 2 + (std::uint64_t{1} << 20))
        << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace macshim::desktop
