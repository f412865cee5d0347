// A PNG file as an RGBA image of the bitmap stand-in, for the recognition
// benches and tools. Null (with a message on standard error) when the file
// cannot be read.
#pragma once

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "macshim/bitmap/bitmap.hpp"

namespace mivo::bench {

inline macshim::bitmap::ImageRef ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), png.message);
    return nullptr;
  }
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "cannot decode %s: %s\n", path.c_str(), png.message);
    return nullptr;
  }
  return macshim::bitmap::ImageCreate(static_cast<int>(png.width), static_cast<int>(png.height),
                                      4 * std::size_t{png.width}, macshim::bitmap::kBitmapRGBA, rgba);
}

}  // namespace mivo::bench
