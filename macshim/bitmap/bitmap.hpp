// The stand-in for the platform's 2-D graphics: reference-counted images,
// colour spaces, bitmap contexts that draw images (scaled) and fill
// rectangles into a caller's or their own buffer, and images made from a
// context. Drawing coordinates have their origin at the bottom left, as the
// platform's do; image and buffer rows are stored top row first.
//
// Images are immutable once made and may be shared between threads; every
// reference is dropped with ImageRelease. A bitmap context belongs to one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace macshim::bitmap {

// Colour models of the two device colour spaces the stand-in offers.
enum class ColorSpace : int { kDeviceRGB = 0, kDeviceGray = 1 };

// Bitmap layouts, named after the platform's bitmap-info values they stand
// for. kRGBA: 8-bit red, green, blue, alpha, premultiplied, alpha last (1).
// kBGRA: 32-bit little-endian, premultiplied alpha first, so the bytes lie
// as blue, green, red, alpha (8194). kGray: one 8-bit grey channel (0).
inline constexpr std::uint32_t kBitmapGray = 0;
inline constexpr std::uint32_t kBitmapRGBA = 1;
inline constexpr std::uint32_t kBitmapBGRA = 8194;

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
};

// ---- Images ----------------------------------------------------------------

struct Image;
using ImageRef = const Image*;

// An image over a copy of the given bytes: width × height pixels of the
// layout, rows of bytes_per_row bytes (at least a full row). Null when the
// size is not positive, the layout unknown or the data too short.
ImageRef ImageCreate(int width, int height, std::size_t bytes_per_row, std::uint32_t layout,
                     std::span<const std::uint8_t> data);
// The same, taking the bytes instead of copying them (a large picture drawn
// once need not be held twice).
ImageRef ImageCreate(int width, int height, std::size_t bytes_per_row, std::uint32_t layout,
                     std::vector<std::uint8_t>&& data);
// Adds a reference; answers the same image (null stays null).
ImageRef ImageRetain(ImageRef image);
// Drops a reference; the last one frees the image. Null is ignored.
void ImageRelease(ImageRef image);

int ImageWidth(ImageRef image);
int ImageHeight(ImageRef image);
std::size_t ImageBytesPerRow(ImageRef image);
int ImageBitsPerPixel(ImageRef image);
std::uint32_t ImageLayout(ImageRef image);
ColorSpace ImageColorSpace(ImageRef image);
// A copy of the image's bytes, row padding included; none for a null image.
std::optional<std::vector<std::uint8_t>> ImageCopyData(ImageRef image);
// The image's bytes themselves, row padding included (empty for a null
// image); valid while the caller holds a reference, as images never change.
std::span<const std::uint8_t> ImageBytes(ImageRef image);

// Images alive in the process (made and not yet freed), for tests that
// check every reference is dropped.
std::int64_t LiveImages();

// ---- Bitmap contexts --------------------------------------------------------

struct Context;

// A context drawing into data (width × height pixels of the layout, rows of
// bytes_per_row bytes), or into a zeroed buffer of its own when data is null
// (bytes_per_row 0 lets it choose). The layout's colour model must match
// space: kRGBA and kBGRA draw in device RGB, kGray in device grey. Null when
// the arguments do not describe a bitmap (8 bits per component only).
Context* BitmapContextCreate(std::uint8_t* data, int width, int height, int bits_per_component,
                             std::size_t bytes_per_row, ColorSpace space, std::uint32_t layout);
void ContextRelease(Context* context);

// 0 default, 1 none (nearest), 2 low, 3 high, 4 medium. None samples the
// nearest pixel; every other value averages (enlarging interpolates).
void ContextSetInterpolationQuality(Context* context, int quality);
// Draws the image scaled into rect (context coordinates, origin bottom
// left), composed over what is there.
void ContextDrawImage(Context* context, Rect rect, ImageRef image);
void ContextFillRect(Context* context, Rect rect, Color color);
// An image of the context's current pixels (a copy).
ImageRef BitmapContextCreateImage(Context* context);

int ContextWidth(const Context* context);
int ContextHeight(const Context* context);

// ---- Text -------------------------------------------------------------------

// Draws one line of UTF-8 text with its baseline starting at (x, y) in
// context coordinates, in the stand-in's user-interface font at size pixels.
// Characters the installed fonts lack are left out. False when no font can
// be loaded.
bool ContextDrawText(Context* context, std::string_view text, double x, double y, double size,
                     Color color);
// The advance width in pixels of the text at that size; none without a font.
std::optional<double> MeasureText(std::string_view text, double size, std::string_view font_file = {});
// The same two in the font of a font file (a TrueType face, such as one of
// the DejaVu faces), the user-interface fonts standing in for characters it
// lacks.
bool ContextDrawTextInFont(Context* context, std::string_view font_file, std::string_view text, double x, double y,
                           double size, Color color);

// A picture of text as tests and demos use it: white, dark lines of text
// 40 pixels apart (the first baseline 40 pixels from the top), 20 pixels
// of margin below; RGBA rows of 4 × width bytes.
struct TextPage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};
TextPage DrawTextPage(const std::vector<std::string>& lines, int width, double size = 26);

}  // namespace macshim::bitmap
