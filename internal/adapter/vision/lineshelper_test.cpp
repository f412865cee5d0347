/*
 * Tests both ends of the lines helper: the child's serving function over string streams, and the
 * parent's launcher against a separate helper program whose subcommand selects how it behaves.
 * Requests are encoded from drawn pages of text, and answers pass through DecodePieces, GroupLines
 * and Words to be compared as plain text. The failure tests compare error wording, so rewording a
 * helper error breaks them. The last test forks real processes and changes a setting of the whole
 * test process.
 */
#include "internal/adapter/vision/lineshelper.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "macshim/bitmap/bitmap.hpp"

namespace mivo::vision {
namespace {

namespace gfx = macshim::bitmap;
constexpr const char* kHelper = MIVO_FAKE_HELPER;
constexpr std::string_view kBuild = "test-build";

// A white RGBA image with dark text lines 40 pixels apart.
image::Image TextImage(const std::vector<std::string>& lines, int w = 360) {
  gfx::TextPage page = gfx::DrawTextPage(lines, w);
  image::Image img;
  img.width = page.width, img.height = page.height, img.stride = 4 * page.width;
  img.pix = std::move(page.rgba);
  return img;
}

std::vector<std::uint8_t> Request(const image::Image& img, std::string_view build = kBuild) {
  // The bounds are half the pixel size, so the default 360-pixel width shows 180 points. The
  // result is dereferenced unchecked: img must be one that encodes.
  return *EncodeLinesRequest(img, {0, 0, img.width / 2.0, img.height / 2.0}, 20000, "", build);
}

std::string Words(const std::vector<ports::TextLine>& lines) {
  std::string out;
  for (const auto& line : lines) {
    // Starting again at -1 puts a space before a line's first piece even if its word number equals
    // the one that ended the line before. Pieces sharing a word number are joined without a space,
    // since a word may arrive letter by letter.
    int prev = -1;
    for (const auto& p : line) {
      if (!out.empty() && p.word != prev) out += ' ';
      out += p.text;
      prev = p.word;
    }
  }
  return out;
}

TEST(LinesHelperTest, ServesOneRequestAsJson) {
  const image::Image img = TextImage({"Quick brown", "fox jumps"});
  const auto req = Request(img);
  std::istringstream in(std::string(req.begin(), req.end()));
  std::ostringstream out;
  ASSERT_TRUE(ServeTextLinesAs(in, out, kBuild).has_value());
  auto pieces = DecodePieces(out.str());
  ASSERT_TRUE(pieces.has_value()) << out.str();
  const auto lines = GroupLines(*pieces);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Words(lines), "Quick brown fox jumps");
  // Pixels map to the region at two pixels per point.
  for (const auto& p : lines[1]) EXPECT_GE(p.bounds.min.y, 10) << p.text;

  // An image without words answers an empty array.
  const auto blank = Request(TextImage({}));
  std::istringstream blank_in(std::string(blank.begin(), blank.end()));
  std::ostringstream blank_out;
  ASSERT_TRUE(ServeTextLinesAs(blank_in, blank_out, kBuild).has_value());
  EXPECT_EQ(blank_out.str(), "[]\n");
}

TEST(LinesHelperTest, ParentGoneOnlyWhenTheParentChanged) {
  EXPECT_FALSE(ParentGone(1234, 1234));
  EXPECT_TRUE(ParentGone(1234, 1));
  EXPECT_TRUE(ParentGone(1234, 999));
  EXPECT_FALSE(ParentGone(1, 1));  // started by the init process itself
}

TEST(LinesHelperTest, RunHelperReadsTheChildsAnswer) {
  const auto req = Request(TextImage({"Hello there"}));
  auto answer = RunHelper(ctx::Context::Background(), kHelper, "serve", req);
  ASSERT_TRUE(answer.has_value()) << answer.error().Text();
  auto pieces = DecodePieces(*answer);
  ASSERT_TRUE(pieces.has_value());
  EXPECT_EQ(Words(GroupLines(*pieces)), "Hello there");
}

TEST(LinesHelperTest, RunHelperFailures) {
  const auto req = Request(TextImage({"x"}));
  struct Case {
    const char* name;
    std::string path, mode;
    std::vector<std::uint8_t> request;
    std::string text;  // the whole error text
  };
  // The expected text for this case names the child's exit status, not the failed write.
  std::vector<std::uint8_t> big(8 << 20, 0);  // more than a pipe holds: the write meets a closed pipe
  // A request of another build is refused inside the child, so the parent's error tells only exit
  // status 1 and not the reason. A program that cannot be started has no exit status, and its text
  // ends with the system's error instead.
  const Case cases[] = {
      {"refused", kHelper, "serve", Request(TextImage({"x"}), "other-build"),
       "[ACTION_FAILED] the text reading helper failed: [ACTION_FAILED] the text reading helper exited with exit "
       "status 1"},
      {"exits early", kHelper, "exit3", big,
       "[ACTION_FAILED] the text reading helper failed: [ACTION_FAILED] the text reading helper exited with exit "
       "status 3"},
      {"missing program", "/nonexistent/mivo", "serve", req,
       "[ACTION_FAILED] failed to start the text reading helper: No such file or directory"},
  };
  for (const Case& tc : cases) {
    auto got = RunHelper(ctx::Context::Background(), tc.path, tc.mode, tc.request);
    ASSERT_FALSE(got.has_value()) << tc.name;
    EXPECT_EQ(got.error().Text(), tc.text) << tc.name;
  }
  // RunHelper hands back whatever a child that ended well has written; it is DecodePieces that
  // rejects it.
  auto garbled = RunHelper(ctx::Context::Background(), kHelper, "garbled", req);
  ASSERT_TRUE(garbled.has_value());
  EXPECT_EQ(DecodePieces(*garbled).error().Message(), "the text reading helper answered garbled");
}

TEST(LinesHelperTest, CancelKillsTheChild) {
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  std::thread later([cancel = cancel] {
    // The delay lets the child start first, as the texts expected below are those of a running
    // child that was killed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel();
  });
  auto got = RunHelper(c, kHelper, "sleep", {});
  // Joined before the first assertion, because a failed ASSERT returns from the test and
  // destroying a joinable thread terminates the process.
  later.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "the text reading helper failed");
  const std::string text = got.error().Text();
  EXPECT_NE(text.find("context canceled"), std::string::npos) << text;
  EXPECT_NE(text.find("the text reading helper exited with signal: killed"), std::string::npos) << text;
  EXPECT_TRUE(derrors::Is(got.error(), derrors::ErrCanceled()));
}

TEST(LinesHelperTest, OutputHeldOpenIsReadForTheGraceOnly) {
  auto got = RunHelper(ctx::Context::Background(), kHelper, "linger", {}, std::chrono::milliseconds(100));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "failed to read the text reading helper's answer");
}

TEST(LinesHelperTest, WatchdogEndsTheChildOnceItsParentIsGone) {
  // This process adopts orphans, so it can see how the child ended, and it
  // holds the request's pipe open, so only the watchdog can end the child.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int in[2], pids[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(pids), 0);
  // Two forks are needed: the middle process is the parent that gets killed, while this one
  // survives to watch the grandchild.
  const pid_t middle = fork();
  if (middle == 0) {
    const pid_t child = fork();
    if (child == 0) {
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
      execl(kHelper, kHelper, "serve-watched", static_cast<char*>(nullptr));
      // Reached only if execl fails; 8 keeps that apart from the watchdog's status 1.
      _exit(8);
    }
    [[maybe_unused]] auto n = write(pids[1], &child, sizeof child);
    pause();
    _exit(0);
  }
  pid_t child = 0;
  ASSERT_EQ(read(pids[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  // The watchdog has noted its parent once its thread runs.
  const std::string tasks = "/proc/" + std::to_string(child) + "/task";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto threads = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(tasks, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      ++n;
    }
    return n;
  };
  // Waits for a second thread beside the main one. Were the middle process killed earlier, the
  // watchdog could note the adopting process as its parent and never see a change.
  while (threads() < 2 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(threads(), 2u);
  kill(middle, SIGKILL);
  // Once the middle process is dead the grandchild belongs to this process, without which the
  // waitpid for it would fail.
  waitpid(middle, nullptr, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  for (int fd : {in[0], in[1], pids[0], pids[1]}) close(fd);
}

}  // namespace
}  // namespace mivo::vision
