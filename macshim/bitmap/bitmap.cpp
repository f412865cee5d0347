/*
 * Keeps pixel buffers as reference-counted images and as drawing contexts. Describable checks each
 * size before memory is sized from it, and the drawing itself is done by functions that receive a
 * view of the buffer. An image owns its bytes and is not changed after creation, while a context
 * draws into its own buffer or straight into the caller's. Most calls accept null and answer with
 * null, zero, a default or no effect.
 */
#include "macshim/bitmap/bitmap.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "macshim/bitmap/pixels.hpp"

namespace macshim::bitmap {

namespace {

// Counts Image objects, not references. Relaxed order is enough because no other data depends on
// this number.
std::atomic<std::int64_t> live_images{0};

// Gives 4 for an unknown layout too, so the layout has to be checked with KnownLayout first.
int BytesPerPixel(std::uint32_t layout) { return layout == kBitmapGray ? 1 : 4; }

bool KnownLayout(std::uint32_t layout) {
  return layout == kBitmapGray || layout == kBitmapRGBA || layout == kBitmapBGRA;
}

// Whether width × height pixels of the layout fit rows of bytes_per_row and
// the whole stays addressable.
bool Describable(int width, int height, std::size_t bytes_per_row, std::uint32_t layout) {
  if (width <= 0 || height <= 0 || !KnownLayout(layout)) return false;
  const std::size_t row = static_cast<std::size_t>(width) * BytesPerPixel(layout);
  if (bytes_per_row < row) return false;
  // Dividing avoids the overflow that the product itself could cause. Once this holds, callers can
  // compute bytes_per_row * height without wrapping.
  return bytes_per_row <= std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(height);
}

}  // namespace

struct Image {
  int width = 0;
  int height = 0;
  std::size_t bytes_per_row = 0;
  std::uint32_t layout = kBitmapRGBA;
  std::vector<std::uint8_t> data;
  // Mutable so that the count can change through a pointer to a const image.
  mutable std::atomic<int> refs{1};

  PixelView View() const { return {data.data(), width, height, bytes_per_row, layout}; }
};

struct Context {
  int width = 0;
  int height = 0;
  std::size_t bytes_per_row = 0;
  std::uint32_t layout = kBitmapRGBA;
  // Points into own or at the caller's memory, which must then outlive the context. A copied
  // Context would still point at the first one's buffer.
  std::uint8_t* data = nullptr;
  std::vector<std::uint8_t> own;  // the buffer when the caller gave none
  int interpolation = 0;

  MutablePixelView View() { return {data, width, height, bytes_per_row, layout}; }
};

ImageRef ImageCreate(int width, int height, std::size_t bytes_per_row, std::uint32_t layout,
                     std::span<const std::uint8_t> data) {
  // Must come before the size is computed, because it rules out overflow in that product.
  if (!Describable(width, height, bytes_per_row, layout)) return nullptr;
  const std::size_t size = bytes_per_row * static_cast<std::size_t>(height);
  if (data.size() < size) return nullptr;
  return ImageCreate(width, height, bytes_per_row, layout,
                     std::vector<std::uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size)));
}

ImageRef ImageCreate(int width, int height, std::size_t bytes_per_row, std::uint32_t layout,
                     std::vector<std::uint8_t>&& data) {
  if (!Describable(width, height, bytes_per_row, layout)) return nullptr;
  const std::size_t size = bytes_per_row * static_cast<std::size_t>(height);
  // The last row needs its padding too: 4 rows of 48 bytes need 192. A shorter buffer is refused,
  // a longer one is cut to size.
  if (data.size() < size) return nullptr;
  data.resize(size);
  auto* image = new Image();
  image->width = width;
  image->height = height;
  image->bytes_per_row = bytes_per_row;
  image->layout = layout;
  // Takes over the caller's buffer without copying the pixels.
  image->data = std::move(data);
  live_images.fetch_add(1, std::memory_order_relaxed);
  return image;
}

ImageRef ImageRetain(ImageRef image) {
  // Relaxed is enough here, since the caller already holds a reference that keeps the image alive.
  if (image != nullptr) image->refs.fetch_add(1, std::memory_order_relaxed);
  return image;
}

void ImageRelease(ImageRef image) {
  if (image == nullptr) return;
  // Acquire-release makes what other threads did with the image before their release visible
  // before the delete.
  if (image->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    live_images.fetch_sub(1, std::memory_order_relaxed);
    delete image;
  }
}

int ImageWidth(ImageRef image) { return image != nullptr ? image->width : 0; }
int ImageHeight(ImageRef image) { return image != nullptr ? image->height : 0; }
std::size_t ImageBytesPerRow(ImageRef image) { return image != nullptr ? image->bytes_per_row : 0; }
int ImageBitsPerPixel(ImageRef image) { return image != nullptr ? 8 * BytesPerPixel(image->layout) : 0; }
std::uint32_t ImageLayout(ImageRef image) { return image != nullptr ? image->layout : kBitmapRGBA; }

ColorSpace ImageColorSpace(ImageRef image) {
  return image != nullptr && image->layout == kBitmapGray ? ColorSpace::kDeviceGray : ColorSpace::kDeviceRGB;
}

std::optional<std::vector<std::uint8_t>> ImageCopyData(ImageRef image) {
  if (image == nullptr) return std::nullopt;
  // Copies the whole buffer, row padding included, so the result stays valid after the image is
  // released.
  return image->data;
}

std::span<const std::uint8_t> ImageBytes(ImageRef image) {
  if (image == nullptr) return {};
  // A view into the image's own buffer, valid only while the caller keeps a reference.
  return image->data;
}

std::int64_t LiveImages() { return live_images.load(std::memory_order_relaxed); }

Context* BitmapContextCreate(std::uint8_t* data, int width, int height, int bits_per_component,
                             std::size_t bytes_per_row, ColorSpace space, std::uint32_t layout) {
  if (bits_per_component != 8 || !KnownLayout(layout)) return nullptr;
  // The gray colour space goes only with the gray layout, and the RGB space only with the
  // four-byte ones.
  if ((space == ColorSpace::kDeviceGray) != (layout == kBitmapGray)) return nullptr;
  // A row size is chosen only when the context also makes its own buffer. Ten RGBA pixels need 40
  // bytes, and (40 + 15) / 16 * 16 gives 48. The width test keeps a negative width out of the
  // unsigned arithmetic.
  if (data == nullptr && bytes_per_row == 0 && width > 0) {
    // Rows padded to 16 bytes, as the platform likes them.
    bytes_per_row = (static_cast<std::size_t>(width) * BytesPerPixel(layout) + 15) / 16 * 16;
  }
  if (!Describable(width, height, bytes_per_row, layout)) return nullptr;
  auto* context = new Context();
  context->width = width;
  context->height = height;
  context->bytes_per_row = bytes_per_row;
  context->layout = layout;
  if (data == nullptr) {
    // A new buffer starts with all bytes zero, which is fully transparent in the layouts with
    // alpha.
    context->own.assign(bytes_per_row * static_cast<std::size_t>(height), 0);
    data = context->own.data();
  }
  context->data = data;
  return context;
}

// Contexts are not counted: this ends the context and its own buffer, while a buffer from the
// caller is left alone.
void ContextRelease(Context* context) { delete context; }

void ContextSetInterpolationQuality(Context* context, int quality) {
  if (context != nullptr) context->interpolation = quality;
}

void ContextDrawImage(Context* context, Rect rect, ImageRef image) {
  if (context == nullptr || image == nullptr) return;
  // Only quality 1 turns the last argument on; all other values draw alike.
  DrawScaled(context->View(), rect, image->View(), context->interpolation == 1);
}

void ContextFillRect(Context* context, Rect rect, Color color) {
  if (context == nullptr) return;
  FillRect(context->View(), rect, color);
}

ImageRef BitmapContextCreateImage(Context* context) {
  if (context == nullptr) return nullptr;
  // The image gets its own copy of the pixels, so drawing in the context afterwards does not
  // change it.
  return ImageCreate(context->width, context->height, context->bytes_per_row, context->layout,
                     {context->data, context->bytes_per_row * static_cast<std::size_t>(context->height)});
}

int ContextWidth(const Context* context) { return context != nullptr ? context->width : 0; }
int ContextHeight(const Context* context) { return context != nullptr ? context->height : 0; }

bool ContextDrawText(Context* context, std::string_view text, double x, double y, double size,
                     Color color) {
  if (context == nullptr) return false;
  return DrawText(context->View(), text, x, y, size, color);
}

bool ContextDrawTextInFont(Context* context, std::string_view font_file, std::string_view text, double x, double y,
                           double size, Color color) {
  if (context == nullptr) return false;
  return DrawText(context->View(), text, x, y, size, color, font_file);
}

TextPage DrawTextPage(const std::vector<std::string>& lines, int width, double size) {
  TextPage page;
  page.width = width;
  // Each line takes 40 rows and 20 are added once, so three lines give a height of 140.
  page.height = 40 * static_cast<int>(lines.size()) + 20;
  page.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(page.height) * 4, 0);
  // The context draws straight into page.rgba, so that vector must not be resized until the
  // context is released.
  Context* c = BitmapContextCreate(page.rgba.data(), width, page.height, 8, 4 * static_cast<std::size_t>(width),
                                   ColorSpace::kDeviceRGB, kBitmapRGBA);
  // A width of 0 ends here and returns a page without pixels.
  if (c == nullptr) return page;
  // Covers the zeroed, transparent buffer with opaque white before the text goes on.
  ContextFillRect(c, {0, 0, static_cast<double>(width), static_cast<double>(page.height)}, {1, 1, 1, 1});
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The first line gets the largest y and the last one ends at 20: three lines on a height of
    // 140 are drawn at 100, 60 and 20.
    ContextDrawText(c, lines[i], 10, page.height - 40.0 * static_cast<double>(i + 1), size, {0.1, 0.1, 0.1, 1});
  }
  ContextRelease(c);
  return page;
}

}  // namespace macshim::bitmap
