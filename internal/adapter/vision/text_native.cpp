// Text recognition entry points and the image helpers the adapter uses.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "internal/strutil/strutil.hpp"
#include "internal/adapter/vision/dispatch_native.hpp"
#include "internal/adapter/vision/linereader_native.hpp"
#include "internal/adapter/vision/vision_native.hpp"

namespace gfx = macshim::bitmap;
namespace vis = macshim::vision;

namespace {

// These casts only change the handle's type between the public and the platform side; no reference
// is taken or dropped.
gfx::ImageRef Shim(MivoImageRef image) { return reinterpret_cast<gfx::ImageRef>(image); }
MivoImageRef Native(gfx::ImageRef image) { return reinterpret_cast<MivoImageRef>(image); }
gfx::Context* Shim(MivoBitmapContext* context) { return reinterpret_cast<gfx::Context*>(context); }

// One fast pass over the whole picture, as one of the process's
// recognitions once one may start before the deadline or the cancel: its
// lines in reading order, joined with single blanks; empty when it failed,
// for want of memory too; none when no recognition could start in time.
std::optional<std::string> ReadTextOnce(gfx::ImageRef image, mivo::vision::native::DispatchClock::time_point deadline,
                                        std::int32_t* cancel) noexcept try {
  auto request = std::make_shared<vis::TextRequest>();
  request->recognition_level = vis::RecognitionLevel::kFast;
  request->uses_language_correction = false;
  std::string error;
  bool read = false;
  if (!mivo::vision::native::Recognitions().Run([&] { read = vis::Perform(image, {request}, &error); }, deadline,
                                                cancel)) {
    return std::nullopt;
  }
  if (!read || !request->Results() || request->Results()->empty()) return {};
  const auto& observations = *request->Results();
  std::vector<vis::NormalizedRect> boxes;
  // Kept index for index with observations, because the order computed from the boxes is used
  // below to pick observations.
  for (const auto& obs : observations) boxes.push_back(obs.bounding_box);
  std::string out;
  for (std::size_t i : mivo::vision::native::ReadingOrder(boxes)) {
    auto top = observations[i].TopCandidates(1);
    // Pieces without text are skipped before the blank is added, so "ab", "" and "cd" join as "ab
    // cd" with one blank.
    if (top.empty() || top[0]->String().empty()) continue;
    if (!out.empty()) out += ' ';
    out += top[0]->String();
  }
  return out;
} catch (const std::exception&) {
  // The function is noexcept, so an exception that got past this handler would end the process.
  return std::string();
}

// The picture scaled to target pixels high (and as wide as that keeps it),
// or null.
gfx::ImageRef Rescaled(gfx::ImageRef image, int target) {
  // The height must be above 0, which MivoReadText checks first. A 300 × 40 picture at target 100
  // gets factor 2.5 and width 750. Rounding up keeps a very narrow picture at least one pixel
  // wide: 1 × 160 at target 80 gives 0.5, so 1.
  const double factor = static_cast<double>(target) / gfx::ImageHeight(image);
  const int width = static_cast<int>(std::ceil(gfx::ImageWidth(image) * factor));
  gfx::Context* c = gfx::BitmapContextCreate(nullptr, width, target, 8, 0, gfx::ColorSpace::kDeviceRGB, gfx::kBitmapRGBA);
  if (c == nullptr) return nullptr;
  gfx::ContextSetInterpolationQuality(c, 3);
  gfx::ContextDrawImage(c, {0, 0, static_cast<double>(width), static_cast<double>(target)}, image);
  gfx::ImageRef out = gfx::BitmapContextCreateImage(c);
  // The context is done with once the image has been made from it; the image goes to the caller,
  // who must release it.
  gfx::ContextRelease(c);
  return out;
}


}  // namespace

void MivoImageRelease(MivoImageRef image) { gfx::ImageRelease(Shim(image)); }
MivoImageRef MivoImageRetain(MivoImageRef image) { return Native(gfx::ImageRetain(Shim(image))); }
int MivoImageWidth(MivoImageRef image) { return gfx::ImageWidth(Shim(image)); }
int MivoImageHeight(MivoImageRef image) { return gfx::ImageHeight(Shim(image)); }

MivoImageRef MivoImageFromRGBA(const std::uint8_t* pixels, int width, int height, std::size_t bytes_per_row) {
  if (pixels == nullptr || width <= 0 || height <= 0) return nullptr;
  // The buffer must hold bytes_per_row bytes for every row, the last one included: 5 rows of 48
  // bytes need 240, even if the picture is only 10 pixels (40 bytes) wide. The product is taken in
  // size_t so that it does not overflow an int.
  return Native(gfx::ImageCreate(width, height, bytes_per_row, gfx::kBitmapRGBA,
                                 {pixels, bytes_per_row * static_cast<std::size_t>(height)}));
}

MivoColorSpace MivoImageColorSpace(MivoImageRef image) {
  // Only device RGB counts as RGB; any other space is reported as other, and
  // MivoCreateBGRABitmapContext refuses that value.
  return gfx::ImageColorSpace(Shim(image)) == gfx::ColorSpace::kDeviceRGB ? kMivoColorSpaceRGB : kMivoColorSpaceOther;
}

MivoBitmapContext* MivoCreateBGRABitmapContext(std::uint8_t* pixels, int width, int height,
                                               std::size_t bytes_per_row, MivoColorSpace space) {
  if (pixels == nullptr || space != kMivoColorSpaceRGB) return nullptr;
  // The context draws straight into the caller's pixels, so that memory must stay valid until the
  // context is released.
  return reinterpret_cast<MivoBitmapContext*>(gfx::BitmapContextCreate(
      pixels, width, height, 8, bytes_per_row, gfx::ColorSpace::kDeviceRGB, gfx::kBitmapBGRA));
}

void MivoContextDrawImage(MivoBitmapContext* context, MivoImageRef image, int width, int height) {
  gfx::ContextDrawImage(Shim(context), {0, 0, static_cast<double>(width), static_cast<double>(height)}, Shim(image));
}

void MivoContextRelease(MivoBitmapContext* context) { gfx::ContextRelease(Shim(context)); }

char* MivoReadText(MivoImageRef picture, std::int64_t timeout_ms, std::int32_t* cancel) {
  gfx::ImageRef image = Shim(picture);
  if (image == nullptr || gfx::ImageHeight(image) <= 0) return nullptr;
  // Fixed once, before the first read, so the five readings of a low picture share a single
  // time-out instead of getting one each.
  const auto deadline = mivo::vision::native::DeadlineAfter(timeout_ms);
  std::string best;
  if (gfx::ImageHeight(image) > 160) {
    best = ReadTextOnce(image, deadline, cancel).value_or(std::string());
  } else {
    // A vote with readings missing for want of time is no vote: nothing.
    constexpr int kHeights[] = {80, 90, 100, 110, 120};
    std::vector<std::string> readings;
    // A picture 40 pixels high is enlarged 2 to 3 times here, while one 160 high is shrunk to
    // between 0.5 and 0.75 of its size. A height of 161 already takes the single read above.
    for (int target : kHeights) {
      gfx::ImageRef copy = Rescaled(image, target);
      // A copy that could not be made counts as an empty reading, not as a missing one, so the
      // other heights are still read.
      std::optional<std::string> reading =
          copy != nullptr ? ReadTextOnce(copy, deadline, cancel) : std::optional<std::string>(std::string());
      // Released before the check below, so the early return does not leak the copy.
      gfx::ImageRelease(copy);
      if (!reading) return nullptr;
      readings.push_back(std::move(*reading));
    }
    best = mivo::vision::native::VoteReadings(readings);
  }
  return best.empty() ? nullptr : mivo::strutil::MallocCopy(best);
}

// Pairs with the malloc'ed copy MivoReadText returns; delete would be the wrong partner for it.
void MivoFreeString(char* text) { std::free(text); }

TextResultRecord* MivoReadImageLines(MivoImageRef image, MivoRect bounds, std::int32_t accurate, const char* language,
                                     std::int64_t timeout_ms, std::int32_t* cancel) {
  std::optional<std::string> lang;
  if (language != nullptr && *language != '\0') lang = language;
  try {
    return mivo::vision::native::ReadLinesInImage(Shim(image), accurate != 0, std::move(lang),
                                                  mivo::vision::native::DeadlineAfter(timeout_ms), cancel, bounds);
  } catch (const std::exception&) {
    return nullptr;  // out of memory: a failed read
  }
}

void MivoCancelRead(std::int32_t* cancel) {
  // The flag is a plain integer that a read on another thread may be looking at, so it is written
  // atomically. Relaxed order is enough because the flag announces no other data. The pointer must
  // not be null here, unlike in the read calls, and nothing here sets the flag back to 0.
  std::atomic_ref<std::int32_t>(*cancel).store(1, std::memory_order_relaxed);
}

void MivoFreeTextResult(TextResultRecord* result) {
  if (result == nullptr) return;
  // Goes from the inside out, since the count and the array are reached through the record and the
  // texts through the array. An empty result has a count of 0 and null pieces, which free accepts.
  for (std::int32_t i = 0; i < result->count; ++i) std::free(result->pieces[i].text);
  std::free(result->pieces);
  std::free(result);
}

MivoImageRef MivoTextSampleImage() {
  constexpr const char* kLines[] = {
      "Mivo reads this",
      "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
      "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E",
      "\u4F60\u597D\u4E16\u754C",
  };
  constexpr int kWidth = 900, kLineHeight = 90;
  const int height = kLineHeight * static_cast<int>(std::size(kLines));
  gfx::Context* c = gfx::BitmapContextCreate(nullptr, kWidth, height, 8, 0, gfx::ColorSpace::kDeviceRGB, gfx::kBitmapRGBA);
  if (c == nullptr) return nullptr;
  // The fill has to come before the text, which it would otherwise cover.
  gfx::ContextFillRect(c, {0, 0, kWidth, static_cast<double>(height)}, {1, 1, 1, 1});
  for (std::size_t i = 0; i < std::size(kLines); ++i) {
    // With four lines the height is 360, so the baselines are 295, 205, 115 and 25, each 25 above
    // the lower edge of its own 90-pixel band.
    const double baseline = height - 65.0 - kLineHeight * static_cast<double>(i);
    // One line that cannot be drawn gives up the whole picture, so a caller never gets a sample
    // with lines missing.
    if (!gfx::ContextDrawText(c, kLines[i], 20, baseline, 48, {0, 0, 0, 1})) {
      gfx::ContextRelease(c);
      return nullptr;
    }
  }
  gfx::ImageRef out = gfx::BitmapContextCreateImage(c);
  gfx::ContextRelease(c);
  return Native(out);
}

std::int32_t MivoImagesEqual(MivoImageRef a, MivoImageRef b) {
  gfx::ImageRef x = Shim(a), y = Shim(b);
  if (x == nullptr || y == nullptr) return 0;
  // The shape is compared first because it is cheap and the byte copies below are not. Row length
  // is part of it, so pictures that look alike but have different row padding count as different.
  // Two null images are not equal either.
  if (gfx::ImageWidth(x) != gfx::ImageWidth(y) || gfx::ImageHeight(x) != gfx::ImageHeight(y) ||
      gfx::ImageBytesPerRow(x) != gfx::ImageBytesPerRow(y) || gfx::ImageBitsPerPixel(x) != gfx::ImageBitsPerPixel(y)) {
    return 0;
  }
  auto dx = gfx::ImageCopyData(x);
  auto dy = gfx::ImageCopyData(y);
  if (!dx || !dy || dx->size() != dy->size()) return 0;
  return *dx == *dy ? 1 : 0;
}
