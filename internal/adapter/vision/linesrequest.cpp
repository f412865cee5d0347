/*
 * Turns an image and the region it shows into one flat byte request, and such bytes back into a
 * header and an image. The writer lays the fields down in order through Put and appends the rows.
 * The reader takes the fixed-size header first, picks the fields out with Get at fixed offsets,
 * and goes on to the pixels only once magic, version, size and region have passed. Both ends share
 * kMagic, VersionField and SizeInRange. The order of the writes and the reader's offsets are one
 * layout and must change together.
 */
#include "internal/adapter/vision/linesrequest.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <istream>

namespace mivo::vision {

namespace {

constexpr std::array<char, 4> kMagic{'M', 'R', 'L', '1'};
// Pixels are read at most this many bytes at a time.
constexpr std::size_t kReadStep = std::size_t{16} << 20;

// Appends the lowest byte first. Shifting picks the bytes, so the host's own byte order does not
// matter: 258 as a uint32 becomes 2, 1, 0, 0.
template <class T>
void Put(std::vector<std::uint8_t>& out, T value) {
  std::uint64_t bits = 0;
  // A plain cast would cut a double to an integer; the bit pattern keeps its fraction and sign.
  if constexpr (std::is_same_v<T, double>) {
    bits = std::bit_cast<std::uint64_t>(value);
  } else {
    // Negative numbers become their two's complement pattern, which Get casts back: a time-out of
    // -4 arrives as -4.
    bits = static_cast<std::uint64_t>(value);
  }
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// The caller must have sizeof(T) bytes at p. Reading byte by byte needs no alignment, and the
// header's doubles start at offset 44, which is no multiple of 8.
template <class T>
T Get(const std::uint8_t* p) {
  std::uint64_t bits = 0;
  // Widened before the shift, because a byte promotes to int only, and shifting that by 32 or more
  // is undefined.
  for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<double>(bits);
  } else {
    return static_cast<T>(bits);
  }
}

// Reads up to n bytes; answers how many arrived.
std::size_t ReadSome(std::istream& in, std::uint8_t* dst, std::size_t n) {
  // read goes on until n bytes have come or the stream ends or fails, so a count below n means the
  // input is over, not that a pipe delivered a small part.
  in.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(n));
  return static_cast<std::size_t>(in.gcount());
}

derrors::Error ShortRead(std::size_t got) {
  return derrors::Error::Plain(got == 0 ? "EOF" : "unexpected EOF");
}

// The finite test is needed beside the limit: NaN > limit is false, so a NaN x or y would
// otherwise pass. Zero sizes and negative origins are accepted.
bool RegionInRange(const LinesHeader& h) {
  for (double v : {h.x, h.y, h.w, h.h}) {
    if (!std::isfinite(v) || std::abs(v) > kMaxLinesRegionPoints) return false;
  }
  return h.w >= 0 && h.h >= 0;
}

// Both callers pass sides below 2^32, so the product cannot wrap: 0xFFFFFFFF squared is still
// under 2^64. A zero side makes the product zero and is refused by it.
bool SizeInRange(std::uint64_t width, std::uint64_t height) {
  const std::uint64_t pixels = width * height;
  return pixels > 0 && pixels <= kMaxLinesPixels && width <= kMaxLinesSide && height <= kMaxLinesSide;
}

}  // namespace

// A language that fills all 16 bytes has no zero to find; end is then the end of the array and all
// 16 are taken.
std::string LinesHeader::Language() const {
  const auto* end = std::find(language.begin(), language.end(), 0);
  return {language.begin(), end};
}

// The zero fill lets whole arrays be compared. Versions that differ only after their 32nd byte
// count as equal.
std::array<std::uint8_t, 32> VersionField(std::string_view version) {
  std::array<std::uint8_t, 32> out{};
  std::copy_n(version.begin(), std::min(version.size(), out.size()), out.begin());
  return out;
}

Result<std::vector<std::uint8_t>> EncodeLinesRequest(const image::Image& image, const LinesRegion& region,
                                                     std::int64_t timeout_ms, std::string_view language,
                                                     std::string_view version) {
  // A negative side becomes 0 here and is refused as such; cast directly, it would turn into a
  // huge unsigned number.
  if (!image.Valid() || image.Empty() ||
      !SizeInRange(static_cast<std::uint64_t>(std::max(image.width, 0)),
                   static_cast<std::uint64_t>(std::max(image.height, 0)))) {
    return derrors::Fail(derrors::Error(
        derrors::kInternal, "failed to write the read request",
        derrors::Error::Plain(textfmt::Sprintf("the image of %dx%d pixels cannot be sent", image.width, image.height))));
  }
  // The bytes sent for a row, which may be fewer than image.stride: 3 pixels give 12 even when
  // rows lie 20 apart.
  const std::size_t row = 4 * static_cast<std::size_t>(image.width);
  std::vector<std::uint8_t> out;
  out.reserve(kLinesHeaderSize + row * static_cast<std::size_t>(image.height));
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  const auto v = VersionField(version);
  out.insert(out.end(), v.begin(), v.end());
  // The version ended at offset 36. The size goes to 36 and 40, the region to 44, 52, 60 and 68,
  // the time-out to 76 and the language to 84, which closes the header at 100.
  Put<std::uint32_t>(out, static_cast<std::uint32_t>(image.width));
  Put<std::uint32_t>(out, static_cast<std::uint32_t>(image.height));
  Put<double>(out, region.x);
  Put<double>(out, region.y);
  Put<double>(out, region.w);
  Put<double>(out, region.h);
  Put<std::int64_t>(out, timeout_ms);
  std::array<std::uint8_t, 16> lang{};
  std::copy_n(language.begin(), std::min(language.size(), lang.size()), lang.begin());
  out.insert(out.end(), lang.begin(), lang.end());
  // Rows without the image's padding.
  for (int y = 0; y < image.height; ++y) out.insert(out.end(), image.Row(y), image.Row(y) + row);
  return out;
}

Result<LinesRequest> ReadLinesRequest(std::istream& in, std::string_view version) {
  std::array<std::uint8_t, kLinesHeaderSize> raw{};
  if (const std::size_t got = ReadSome(in, raw.data(), raw.size()); got < raw.size()) {
    return derrors::Fail(derrors::Error(derrors::kInvalidInput, "failed to read the request header", ShortRead(got)));
  }
  LinesRequest req;
  LinesHeader& h = req.header;
  std::memcpy(h.magic.data(), raw.data(), 4);
  std::memcpy(h.version.data(), raw.data() + 4, 32);
  h.width = Get<std::uint32_t>(raw.data() + 36);
  h.height = Get<std::uint32_t>(raw.data() + 40);
  h.x = Get<double>(raw.data() + 44);
  h.y = Get<double>(raw.data() + 52);
  h.w = Get<double>(raw.data() + 60);
  h.h = Get<double>(raw.data() + 68);
  h.timeout_ms = Get<std::int64_t>(raw.data() + 76);
  std::memcpy(h.language.data(), raw.data() + 84, 16);

  // Magic comes before version, so foreign input is not reported as coming from another build.
  if (h.magic != kMagic) return derrors::Failf(derrors::kInvalidInput, "the request is not a text lines request");
  if (h.version != VersionField(version)) {
    return derrors::Failf(derrors::kInvalidInput, "the request comes from another build of mivo");
  }
  // Must precede the sums below: the limits keep total at 530,841,600 bytes or less and let width,
  // height and stride fit an int.
  if (!SizeInRange(h.width, h.height)) {
    return derrors::Failf(derrors::kInvalidInput, "the request's image size is out of range");
  }
  if (!RegionInRange(h)) return derrors::Failf(derrors::kInvalidInput, "the request's region is out of range");

  const std::size_t total = static_cast<std::size_t>(h.width) * h.height * 4;
  std::vector<std::uint8_t> pix;
  // The buffer's size runs at most one step ahead of the bytes that have arrived. An 11520 x 11520
  // request needs 32 steps, but one without pixels fails in the first.
  while (pix.size() < total) {
    const std::size_t want = std::min(kReadStep, total - pix.size());
    const std::size_t at = pix.size();
    // Growing may move the buffer, so the read below takes data() afresh after it.
    pix.resize(at + want);
    if (const std::size_t got = ReadSome(in, pix.data() + at, want); got < want) {
      // Plain EOF is kept for a request without one pixel byte. When a later step gets nothing, at
      // is above 0 and the cause is an unexpected EOF.
      return derrors::Fail(derrors::Error(derrors::kInvalidInput, "the request's pixels were cut short",
                                          ShortRead(at + got == 0 ? 0 : 1)));
    }
  }
  req.image.width = static_cast<int>(h.width);
  req.image.height = static_cast<int>(h.height);
  req.image.stride = static_cast<int>(h.width) * 4;
  req.image.pix = std::move(pix);
  return req;
}

}  // namespace mivo::vision
