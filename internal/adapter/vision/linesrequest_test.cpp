/*
 * Checks the request format from both ends: what the encoder writes must come back through the
 * reader, and damaged requests must be refused with the right code and message. Checker makes
 * images with telling bytes, Header announces a size without sending pixels, and Read runs the
 * reader over a string. Damaged requests are made from the encoder's own bytes, so the fields
 * before the damaged one are in order and the check under test is reached. The patches use fixed
 * offsets and must follow any change of the header's layout.
 */
#include "internal/adapter/vision/linesrequest.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace mivo::vision {
namespace {

// Shorter than 32 bytes, so its field ends in zeros; the version case below turns the last of them
// into an x.
constexpr std::string_view kBuild = "v1.64.0-test";

// Pixel bytes follow x + 7 * y, with x counting bytes, while padding keeps 0xAB. A row copied from
// the wrong place or with its padding therefore shows.
image::Image Checker(int w, int h, int stride_padding = 0) {
  image::Image img;
  img.width = w, img.height = h, img.stride = 4 * w + stride_padding;
  img.pix.assign(static_cast<std::size_t>(img.stride * h), 0xAB);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < 4 * w; ++x) img.Row(y)[x] = static_cast<std::uint8_t>(x + 7 * y);
  }
  return img;
}

std::string Bytes(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

Result<LinesRequest> Read(const std::string& bytes, std::string_view build = kBuild) {
  std::istringstream in(bytes);
  return ReadLinesRequest(in, build);
}

// A header-only request with the fields patched.
std::string Header(std::uint32_t w, std::uint32_t h, double region_w = 10) {
  // The encoder refuses several of the sizes wanted here, so a 1 x 1 request is encoded and its
  // size overwritten afterwards.
  auto req = EncodeLinesRequest(Checker(1, 1), {0, 0, region_w, 10}, 100, "", kBuild);
  std::string out = Bytes(*req).substr(0, kLinesHeaderSize);
  // Copies the number in the host's byte order, so the tests presume a little-endian host.
  std::memcpy(out.data() + 36, &w, 4);
  std::memcpy(out.data() + 40, &h, 4);
  return out;
}

TEST(LinesRequestTest, RoundTripDropsRowPadding) {
  // Each row has 12 bytes of pixels and 8 of padding. The request must hold 24 pixel bytes, and
  // the image read back must have a stride of 12, not 20.
  const image::Image img = Checker(3, 2, 8);
  // The time-out of -4 travels unchanged; ReaderTimeoutMS is what lifts it to 1.
  auto req = EncodeLinesRequest(img, {10.5, -20, 1.5, 1}, -4, "zh-Hant", kBuild);
  ASSERT_TRUE(req.has_value());
  ASSERT_EQ(req->size(), kLinesHeaderSize + 3 * 2 * 4);
  EXPECT_EQ(Bytes(*req).substr(0, 4), "MRL1");
  auto got = Read(Bytes(*req) + "trailing bytes are not read");
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(got->header.width, 3u);
  EXPECT_EQ(got->header.x, 10.5);
  EXPECT_EQ(got->header.y, -20);
  EXPECT_EQ(got->header.Language(), "zh-Hant");
  EXPECT_EQ(got->header.ReaderTimeoutMS(), 1);
  EXPECT_EQ(got->image.stride, 12);
  for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(got->image.Row(y), img.Row(y), 12), 0);

  // Languages longer than 16 bytes are cut; the version to 32 bytes.
  auto long_lang = EncodeLinesRequest(img, {}, 1, "abcdefghijklmnopqrstuvwxyz", kBuild);
  // Sixteen letters leave no zero byte in the field, so Language() has to stop at the field's end.
  EXPECT_EQ(Read(Bytes(*long_lang))->header.Language(), "abcdefghijklmnop");
  const std::string long_build(40, 'v');
  auto built = EncodeLinesRequest(img, {}, 1, "", long_build);
  // The two versions agree in their first 32 bytes, which is all the header carries, so the reader
  // takes them for one build.
  EXPECT_TRUE(Read(Bytes(*built), long_build.substr(0, 32) + "different tail").has_value());

  image::Image broken = Checker(3, 2);
  // A 3 x 2 image needs 24 bytes; with five the encoder must refuse rather than read past the
  // buffer.
  broken.pix.resize(5);
  EXPECT_EQ(EncodeLinesRequest(broken, {}, 1, "", kBuild).error().Message(), "failed to write the read request");
  // The writer holds to the sizes the reader accepts.
  EXPECT_TRUE(EncodeLinesRequest(Checker(32'768, 1), {}, 1, "", kBuild).has_value());
  // 32,769 pixels are far below the pixel limit, so only the limit on a side can refuse this one.
  EXPECT_EQ(EncodeLinesRequest(Checker(32'769, 1), {}, 1, "", kBuild).error().Message(),
            "failed to write the read request");
}

TEST(LinesRequestTest, RefusesEveryMalformedRequestWithItsMessage) {
  auto good = Bytes(*EncodeLinesRequest(Checker(2, 2), {0, 0, 2, 2}, 100, "", kBuild));
  // Works on a copy, so no case sees another's patch. memcpy checks nothing: at + n must stay
  // within the request.
  auto patched = [&](std::size_t at, const void* bytes, std::size_t n) {
    std::string out = good;
    std::memcpy(out.data() + at, bytes, n);
    return out;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double negative = -1;
  const double huge = 1e300;
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // The messages also pin the order of the checks: nine bytes at offset 0 damage both magic and
  // version, and the magic must answer. Offsets 44, 52 and 60 are the region's x, y and w. 11521 x
  // 11520 is 132,721,920 pixels, one column more than the limit.
  const Case cases[] = {
      {"empty", "", "failed to read the request header"},
      {"99 header bytes", good.substr(0, 99), "failed to read the request header"},
      {"magic", patched(0, "MRL2", 4), "the request is not a text lines request"},
      {"magic before version", patched(0, "XXXXother", 9), "the request is not a text lines request"},
      {"version", patched(4 + 31, "x", 1), "the request comes from another build of mivo"},
      {"width 0", Header(0, 5), "the request's image size is out of range"},
      {"height 0", Header(5, 0), "the request's image size is out of range"},
      {"11521 x 11520", Header(11521, 11520), "the request's image size is out of range"},
      {"product past 32 bits", Header(0xFFFFFFFF, 0xFFFFFFFF), "the request's image size is out of range"},
      // Few pixels, but a side longer than any capture makes.
      {"67108864 x 1", Header(67'108'864, 1), "the request's image size is out of range"},
      {"1 x 132710400", Header(1, 132'710'400), "the request's image size is out of range"},
      {"32769 x 1", Header(32'769, 1), "the request's image size is out of range"},
      {"1 x 32769", Header(1, 32'769), "the request's image size is out of range"},
      {"region NaN", patched(44, &nan, 8), "the request's region is out of range"},
      {"region infinite", patched(60, &inf, 8), "the request's region is out of range"},
      {"region huge", patched(52, &huge, 8), "the request's region is out of range"},
      {"negative width", patched(60, &negative, 8), "the request's region is out of range"},
      {"pixels one byte short", good.substr(0, good.size() - 1), "the request's pixels were cut short"},
      {"no pixels", good.substr(0, kLinesHeaderSize), "the request's pixels were cut short"},
      // Accepted sizes, refused only because the pixels are missing; the
      // reader does not take the whole announced size up front.
      {"11520 x 11520", Header(11520, 11520), "the request's pixels were cut short"},
      {"32768 x 4050", Header(32'768, 4050), "the request's pixels were cut short"},
      {"1 x 32768", Header(1, 32'768), "the request's pixels were cut short"},
  };
  for (const Case& tc : cases) {
    auto got = Read(tc.bytes);
    // Ends the test when a request was accepted, since there is then no error for the lines below
    // to look at.
    ASSERT_FALSE(got.has_value()) << tc.name;
    EXPECT_EQ(got.error().Code(), derrors::kInvalidInput) << tc.name;
    EXPECT_EQ(got.error().Message(), tc.message) << tc.name;
  }
  // Message() gives the sentence alone; Text() adds the code and the cause, so the two kinds of
  // short read can be told apart here.
  EXPECT_EQ(Read("").error().Text(), "[INVALID_INPUT] failed to read the request header: EOF");
  EXPECT_EQ(Read(good.substr(0, 99)).error().Text(),
            "[INVALID_INPUT] failed to read the request header: unexpected EOF");
}

}  // namespace
}  // namespace mivo::vision
