// Pixel work shared by the recognition code over 8-bit red-green-blue-alpha
// images: a row-parallel loop and box-average resampling.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "internal/derrors/derrors.hpp"
#include "internal/domain/image/image.hpp"

namespace mivo::frame {

// The image record is the domain's; the recognition code names it here.
using image::Image;
using image::ImagePtr;

// A row function processes the half-open row range [first, end). It may
// write only data that belongs to its own rows.
using RowFunc = std::function<void(int first, int end)>;

// Runs fn over [0, n) split into one contiguous band per worker, in parallel,
// and returns once every band is done. n <= 0 runs nothing. Bands run on a
// shared process-wide pool (and on the calling thread), so Rows may be
// called from several threads at once and from inside a row function.
void Rows(int n, const RowFunc& fn);

// Rows with a finer split, for passes over large frames: [0, n) is cut into
// about four bands per worker (each a multiple of `unit` rows but the last),
// which the workers claim one at a time, so a worker that the scheduler
// holds up delays the pass by one small band. What the pass computes must
// not depend on where bands start. One band when there is one worker.
void Chunks(int n, const RowFunc& fn, int unit = 1);

// The number of workers Rows splits into (AvailableProcessors unless set
// otherwise).
int Parallelism();
// Sets the worker count; n <= 0 restores the processor count. Answers the
// previous setting.
int SetParallelism(int n);
// The processors this process may run on (its affinity mask where the
// system has one), at least 1.
int AvailableProcessors();

// Channel orders of Resample's input.
inline constexpr int kChannelsRGBA = 0;
inline constexpr int kChannelsBGRA = 1;

// Converts a buffer of 4-byte pixels into a new RGBA image, swapping red and
// blue when channel_order is kChannelsBGRA, and shrinking by an integer
// factor (<= 0 counts as 1) with a rounded box average. Output alpha is 255.
// Fails with INVALID_INPUT when the size is negative, the stride is shorter
// than a row, or the buffer is shorter than the rows it must hold.
Result<Image> Resample(std::span<const std::uint8_t> pix, int stride, int width, int height,
                       int channel_order, int factor);

// Resample of an RGBA image; a factor <= 1 answers the very same image.
// A null image stays null.
Result<ImagePtr> Downsample(ImagePtr image, int factor);

}  // namespace mivo::frame
