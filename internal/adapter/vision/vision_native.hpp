// The native entry points of screen recognition: screen capture, text
// recognition and line reading, element detection, and spawning the lines
// helper. Plain functions over plain records, as the platform's C boundary
// has them; the vision adapter calls nothing else of the platform.
//
// Ownership: an image returned by an entry point belongs to the caller,
// who drops it with MivoImageRelease; images passed in stay the caller's.
// Result records are freed with their own free functions. Every entry
// point may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// A picture: a captured screen region or a drawn image.
struct MivoImage;
using MivoImageRef = const MivoImage*;

// A rectangle of four doubles: top-left corner and size, in points unless
// said otherwise.
struct MivoRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// ---- Images ------------------------------------------------------------------

void MivoImageRelease(MivoImageRef image);
MivoImageRef MivoImageRetain(MivoImageRef image);
int MivoImageWidth(MivoImageRef image);
int MivoImageHeight(MivoImageRef image);
// An image over a copy of RGBA pixels (premultiplied alpha last), rows of
// bytes_per_row bytes; null when the shape is not an image.
MivoImageRef MivoImageFromRGBA(const std::uint8_t* pixels, int width, int height, std::size_t bytes_per_row);

// Colour spaces a bitmap context can draw in.
enum MivoColorSpace : int { kMivoColorSpaceRGB = 0, kMivoColorSpaceOther = 1 };
// The image's colour space: RGB, or another model.
MivoColorSpace MivoImageColorSpace(MivoImageRef image);

struct MivoBitmapContext;
// A context over pixels (8 bits per component, 32-bit little-endian,
// premultiplied alpha first: blue, green, red, alpha in memory) in the
// colour space; null when it cannot be made or the space is not RGB.
MivoBitmapContext* MivoCreateBGRABitmapContext(std::uint8_t* pixels, int width, int height,
                                               std::size_t bytes_per_row, MivoColorSpace space);
// Draws the image into the rectangle (0, 0, width, height) of the context.
void MivoContextDrawImage(MivoBitmapContext* context, MivoImageRef image, int width, int height);
void MivoContextRelease(MivoBitmapContext* context);

// ---- Text recognition --------------------------------------------------------

// One recognised piece: a word, or one character of a word.
struct TextPieceRecord {
  char* text = nullptr;  // UTF-8, owned by the record
  double x = 0;          // screen points
  double y = 0;
  double width = 0;
  double height = 0;
  std::int32_t line = 0;  // from 0
  std::int32_t word = 0;  // within the line, from 0
  std::uint32_t background = 0;  // 0xRRGGBB, low four bits of each channel zero
  double borderAbove = 0;  // points to the nearest rule above; 0 for none
  double borderBelow = 0;
};

struct TextResultRecord {
  TextPieceRecord* pieces = nullptr;  // count records, or null when none
  std::int32_t count = 0;
};

// All the text of a picture as one string (malloc'ed; free it with
// MivoFreeString), or null when there is none. Pictures up to 160 pixels
// high are read at five heights and the commonest reading wins. Each read
// waits for its turn among the process's recognitions only until timeout_ms
// has passed or cancel (a flag the caller owns, or null) is raised; a read
// that got none gives nothing.
char* MivoReadText(MivoImageRef image, std::int64_t timeout_ms, std::int32_t* cancel);
void MivoFreeString(char* text);

// The words of a picture that shows bounds (screen points), line by line.
// accurate: 0 fast, else accurate; language: a language code or null/empty
// for the reader's choice (accurate reads only); cancel: a flag the caller
// owns that MivoCancelRead raises, or null. Null when the read failed,
// timed out or was cancelled.
TextResultRecord* MivoReadImageLines(MivoImageRef image, MivoRect bounds, std::int32_t accurate,
                                     const char* language, std::int64_t timeout_ms, std::int32_t* cancel);
// Captures rect at scale pixels per point and reads its lines (fast or
// accurate, the reader's language) within the time-out, capture included.
TextResultRecord* MivoReadLines(MivoRect rect, double scale, std::int32_t accurate, std::int64_t timeout_ms);
void MivoCancelRead(std::int32_t* cancel);
void MivoFreeTextResult(TextResultRecord* result);

// The fixed sample picture with which accurate recognition warms up: four
// lines of text, 900 × 360 pixels, black on white.
MivoImageRef MivoTextSampleImage();
// 1 when both pictures have the same shape and the same bytes, else 0.
std::int32_t MivoImagesEqual(MivoImageRef a, MivoImageRef b);

// ---- Processes -----------------------------------------------------------------

// Starts path with the one argument, in_fd as its standard input, out_fd as
// its standard output and /dev/null as its standard error; no other
// descriptor, an empty signal mask and default signal actions. 0 with the
// child's process id stored, or the system's error number.
int MivoSpawnPiped(const char* path, const char* argument, int in_fd, int out_fd, int* pid);

// ---- Screen capture --------------------------------------------------------------

// Each leaves out every window of this program and the pointer, and waits
// at most timeout_ms; null when the capture failed or took too long.

// The whole main display at one pixel per point, within 5000 ms.
MivoImageRef MivoCaptureScreen();
// The whole display that rect meets first (else the main display); its
// bounds go to display_bounds (may be null) before the capture.
MivoImageRef MivoCaptureDisplayContaining(MivoRect rect, MivoRect* display_bounds, std::int64_t timeout_ms);
// rect clipped to its display, at scale output pixels per point; the
// clipped rectangle goes to captured (may be null). Null at once when
// nothing of rect lies on the display.
MivoImageRef MivoCaptureRectAtScale(MivoRect rect, double scale, MivoRect* captured, std::int64_t timeout_ms);
MivoImageRef MivoCaptureRect(MivoRect rect, MivoRect* captured, std::int64_t timeout_ms);

// ---- Element detection -------------------------------------------------------------

struct VisionRequestRecord {
  std::int32_t detectText = 1;
  std::int32_t detectRectangles = 1;
  std::int32_t requestTimeoutMS = 5000;
  std::int32_t rectangleMaxCandidates = 100;
  double rectangleMinSize = 0.01;
  double rectangleMinAspect = 0.3;
  double rectangleMaxAspect = 10;
  std::int32_t wordLevel = 0;
  // How long the screen capture before the requests may take.
  std::int32_t captureTimeoutMS = 5000;
};

struct VisionRegionRecord {
  double x = 0;  // global screen points, top-left origin
  double y = 0;
  double width = 0;
  double height = 0;
  double score = 0;      // 0 to 1
  char* label = nullptr;  // owned; empty for a rectangle
  std::int32_t isText = 0;
};

struct VisionResultRecord {
  VisionRegionRecord* regions = nullptr;
  std::int32_t count = 0;
  // Not 0 when the detection ran out of its own time before it finished
  // (the record then has no regions, for want of time rather than of
  // anything on the screen): 1 the requests out of the request's
  // requestTimeoutMS, 2 the capture out of its captureTimeoutMS; 0
  // otherwise, the call's own time-out or cancel included. timedOutMS: the
  // limit that ran out.
  std::int32_t timedOut = 0;
  std::int32_t timedOutMS = 0;
  // 1 when the display could not be captured (no regions then either).
  std::int32_t captureFailed = 0;
};

// Captures the display that region meets (within the request's capture
// time-out) and runs rectangle detection and fast text recognition on it
// side by side within the request's time-out, as two of the process's
// recognitions (at most kMaxRecognitions run at once; the requests wait
// for their turn within the time-out). Always a record, save when memory
// runs out; a failed capture, a failed request or a time-out gives one
// without regions, a failed capture or a time-out one that says so. A
// request that ran out of time is cancelled, and stops within a fraction
// of a second.
VisionResultRecord* MivoDetectElements(MivoRect region, VisionRequestRecord request);
// The same within a time-out of the whole call, capture included, and until
// cancel (a flag the caller owns that MivoCancelRead raises, or null) is
// raised: the requests are then cancelled, and the record has no regions. A negative time-out bounds
// nothing beyond the request's own capture time-out and time-out.
VisionResultRecord* MivoDetectElementsWithin(MivoRect region, VisionRequestRecord request, std::int64_t timeout_ms,
                                             std::int32_t* cancel);
void MivoFreeVisionResult(VisionResultRecord* result);
