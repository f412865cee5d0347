// `mivo read-text-lines` as the daemon's helper child meets it: one request
// on standard input, one JSON answer on standard output, status 0; status 1
// with the refusal on standard error for anything malformed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/adapter/vision/linepieces.hpp"
#include "internal/adapter/vision/linesrequest.hpp"
#include "internal/buildinfo/buildinfo.hpp"
#include "macshim/bitmap/bitmap.hpp"

namespace mivo::vision {
namespace {

namespace fs = std::filesystem;
namespace gfx = macshim::bitmap;

// A status of -1 means the program did not exit on its own, for example because a signal ended it,
// so a crash cannot pass for either of the expected statuses 0 and 1.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Requests and answers travel through files in a directory named after the process id, so test
// processes running side by side do not overwrite each other. Tests within one process reuse the
// same path, one after another, and TearDown empties it between them.
class ReadTextLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("mivo-rtl-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Outcome Run(const std::string& request) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell opens it as input. Binary mode keeps the request's bytes as they are.
    std::ofstream(dir_ / "in", std::ios::binary) << request;
    // The single quotes keep paths with spaces in one piece for the shell.
    const std::string cmd = std::string("'") + Program() + "' read-text-lines < '" + (dir_ / "in").string() + "' > '" +
                            (dir_ / "out").string() + "' 2> '" + (dir_ / "err").string() + "'";
    // std::system returns a wait status, not an exit code, so it has to be unpacked with the
    // macros below before it can be compared with 0 or 1.
    const int raw = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = Slurp(dir_ / "out");
    o.err = Slurp(dir_ / "err");
    return o;
  }

  // The build's program, or another copy of it (an installed one) named by
  // MIVO_TEST_PROGRAM.
  static std::string Program() {
    const char* other = std::getenv("MIVO_TEST_PROGRAM");
    // An empty variable counts as unset, so clearing it falls back to the build's own program.
    return other != nullptr && *other != '\0' ? other : MIVO_BIN;
  }

  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

image::Image TextImage(const std::vector<std::string>& lines, int w = 360) {
  gfx::TextPage page = gfx::DrawTextPage(lines, w);
  image::Image img;
  // Four bytes per pixel with no padding between rows: the default width of 360 gives a stride of
  // 1440.
  img.width = page.width, img.height = page.height, img.stride = 4 * page.width;
  img.pix = std::move(page.rgba);
  return img;
}

std::string Request(const image::Image& img, std::string_view build = buildinfo::Version()) {
  // The region starts at (100, 50) and is half the image's pixel size, as on a screen with two
  // pixels per point: an image 360 pixels wide covers x from 100 to 280. The build string defaults
  // to this test's own version, which the program must share to accept the request.
  auto bytes = EncodeLinesRequest(img, {100, 50, img.width / 2.0, img.height / 2.0}, 30000, "", build);
  return {bytes->begin(), bytes->end()};
}

TEST_F(ReadTextLinesTest, AnswersTheWordsOfARenderedImage) {
  Outcome o = Run(Request(TextImage({"Reading lines", "from the screen"})));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  auto pieces = DecodePieces(o.out);
  ASSERT_TRUE(pieces.has_value()) << o.out;
  const auto lines = GroupLines(*pieces);
  ASSERT_EQ(lines.size(), 2u) << o.out;
  std::vector<std::string> words;
  // Puts words back together from pieces: neighbouring pieces with the same word number are
  // joined, and a change of number starts a new word. Numbers 0, 0, 1 therefore give two words.
  // Resetting prev for each line makes a line's first piece open a new word even if the previous
  // line ended on the same number.
  for (const auto& line : lines) {
    int prev = -1;
    for (const auto& p : line) {
      if (p.word != prev) words.emplace_back();
      words.back() += p.text;
      prev = p.word;
      // Inside the region the request names, in points.
      EXPECT_GE(p.bounds.min.x, 100);
      EXPECT_GE(p.bounds.min.y, 50);
      // Both lines must end within the top 50 points of the region, which is 100 pixels of the
      // image.
      EXPECT_LE(p.bounds.max.y, 50 + 50);
    }
  }
  EXPECT_EQ(words, (std::vector<std::string>{"Reading", "lines", "from", "the", "screen"}));
}

TEST_F(ReadTextLinesTest, AnImageWithoutWordsAnswersAnEmptyArray) {
  Outcome o = Run(Request(TextImage({})));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "[]\n");
}

TEST_F(ReadTextLinesTest, EveryMalformedRequestIsRefusedWithStatus1) {
  // A valid request that the cases below damage in one place each, so a refusal can be traced to
  // that one change.
  const std::string good = Request(TextImage({"x"}, 40));
  // Overwrites bytes in place without changing the length, so everything after them keeps its
  // offset.
  auto patched = [&](std::size_t at, std::string_view bytes) {
    std::string out = good;
    out.replace(at, bytes.size(), bytes);
    return out;
  };
  std::string zero_width = good;
  // The header holds the width at offset 36, the height at 40 and the region's first number at 44,
  // each written here in the machine's own byte order. A change to the header layout has to be
  // followed here.
  std::memset(zero_width.data() + 36, 0, 4);
  // Few pixels on one very long side: refused before any pixel is read.
  std::string one_row = good.substr(0, kLinesHeaderSize);
  const std::uint32_t long_side = 67'108'864, one = 1;
  std::memcpy(one_row.data() + 36, &long_side, 4);
  std::memcpy(one_row.data() + 40, &one, 4);
  std::string nan_region = good;
  // NaN compares false with every number, so a range check that only looks for values too small or
  // too large would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(nan_region.data() + 44, &nan, 8);
  // Empty input and a header cut at 99 bytes are told apart: the first reports EOF, the second
  // unexpected EOF. The last case lacks a single byte of its pixels.
  const std::pair<std::string, std::string> cases[] = {
      {"", "[INVALID_INPUT] failed to read the request header: EOF"},
      {good.substr(0, 99), "[INVALID_INPUT] failed to read the request header: unexpected EOF"},
      {patched(0, "PNG\x89"), "[INVALID_INPUT] the request is not a text lines request"},
      {Request(TextImage({"x"}, 40), "v0.0.1-elsewhere"), "[INVALID_INPUT] the request comes from another build of mivo"},
      {zero_width, "[INVALID_INPUT] the request's image size is out of range"},
      {one_row, "[INVALID_INPUT] the request's image size is out of range"},
      {nan_region, "[INVALID_INPUT] the request's region is out of range"},
      {good.substr(0, good.size() - 1), "[INVALID_INPUT] the request's pixels were cut short: unexpected EOF"},
  };
  for (const auto& [request, message] : cases) {
    // Each case gets a fresh process. A refusal must leave standard output empty, so a caller
    // never finds a partial answer there.
    Outcome o = Run(request);
    EXPECT_EQ(o.status, 1) << message;
    EXPECT_EQ(o.out, "") << message;
    EXPECT_EQ(o.err, message + "\n");
  }
}

}  // namespace
}  // namespace mivo::vision
