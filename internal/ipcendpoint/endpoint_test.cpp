#include "internal/ipcendpoint/endpoint.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace mivo::ipcendpoint {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points TMPDIR at a fresh directory and clears XDG_RUNTIME_DIR for the
// test's duration.
class EndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mivo-endpoint-XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("TMPDIR", root_.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    uid_ = std::to_string(getuid());
    run_user_exists_ = fs::is_directory("/run/user/" + uid_);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    fs::remove_all(root_);
  }
  std::string TempCandidate() const { return root_ + "/mivo-" + uid_; }

  std::string root_;
  std::string uid_;
  bool run_user_exists_ = false;
};

TEST_F(EndpointTest, CandidateDirectories) {
  if (run_user_exists_) GTEST_SKIP() << "/run/user/<uid> exists on this machine";
  EXPECT_EQ(internal::EndpointDirs(), std::vector<std::string>{TempCandidate()});
  EXPECT_EQ(DaemonPath(), TempCandidate() + "/mivo.sock");

  setenv("XDG_RUNTIME_DIR", "run", 1);  // relative: ignored
  EXPECT_EQ(internal::EndpointDirs().size(), 1u);
  setenv("XDG_RUNTIME_DIR", "/x/", 1);
  EXPECT_EQ(internal::EndpointDirs(), (std::vector<std::string>{"/x/mivo", TempCandidate()}));
  EXPECT_EQ(DaemonPath(), "/x/mivo/mivo.sock");

  setenv("TMPDIR", "", 1);
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(DaemonPath(), "/tmp/mivo-" + uid_ + "/mivo.sock");
  EXPECT_EQ(internal::LegacyEndpointPath(), "/tmp/mivo.sock");
}

TEST_F(EndpointTest, JoinCleans) {
  EXPECT_EQ(JoinPath("/x/", "mivo"), "/x/mivo");
  EXPECT_EQ(JoinPath("/a//b/./c/..", "d/"), "/a/b/d");
  EXPECT_EQ(CleanPath("/../a"), "/a");
}

TEST_F(EndpointTest, ListenNarrowsDirectoryAndSocketModes) {
  fs::create_directories(TempCandidate());
  chmod(TempCandidate().c_str(), 0755);
  const std::string path = TempCandidate() + "/mivo.sock";
  auto listener = Listen(ctx::Context::Background(), path);
  ASSERT_TRUE(listener) << listener.error();
  struct stat st {};
  ASSERT_EQ(lstat(TempCandidate().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ClientPath(), path);

  // A second daemon must not steal a socket that still answers.
  auto second = Listen(ctx::Context::Background(), path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "another mivo daemon is listening on " + path);

  (*listener)->Close();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(Cleanup(path));  // already gone
}

TEST_F(EndpointTest, StaleSocketIsReplaced) {
  const std::string path = TempCandidate() + "/mivo.sock";
  {
    auto first = Listen(ctx::Context::Background(), path);
    ASSERT_TRUE(first);
    // Simulate a crash: the file stays, nothing listens.
    fs::create_hard_link(path, root_ + "/keep.sock");
  }
  fs::rename(root_ + "/keep.sock", path);
  ASSERT_TRUE(fs::is_socket(path));
  auto next = Listen(ctx::Context::Background(), path);
  ASSERT_TRUE(next) << next.error();
}

TEST_F(EndpointTest, ClosingRemovesOnlyItsOwnSocketFile) {
  const std::string path = TempCandidate() + "/mivo.sock";
  auto first = Listen(ctx::Context::Background(), path);
  ASSERT_TRUE(first);
  // Another process replaced the file meanwhile.
  fs::remove(path);
  std::ofstream(path) << "not ours";
  (*first)->Close();
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(EndpointTest, RefusesUnsafePlaces) {
  const std::string dir = TempCandidate();
  // A symbolic link in place of the directory.
  fs::create_directories(root_ + "/elsewhere");
  fs::create_directory_symlink(root_ + "/elsewhere", dir);
  auto linked = Listen(ctx::Context::Background(), dir + "/mivo.sock");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().Message(), "the IPC endpoint directory " + dir + " is not a directory");
  EXPECT_EQ(ClientPath(), dir + "/mivo.sock");  // skipped: falls back to the daemon's form
  fs::remove(dir);

  // A regular file where the socket goes is left alone.
  fs::create_directories(dir);
  std::ofstream(dir + "/mivo.sock") << "data";
  auto file = Listen(ctx::Context::Background(), dir + "/mivo.sock");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Message(), dir + "/mivo.sock exists and is not a socket; mivo will not replace it");
  EXPECT_TRUE(fs::is_regular_file(dir + "/mivo.sock"));
}

TEST_F(EndpointTest, ClientSkipsReachableDirectoryAndFindsLegacySocket) {
  const std::string legacy = root_ + "/mivo.sock";
  auto listener = Listen(ctx::Context::Background(), legacy);
  ASSERT_TRUE(listener);
  EXPECT_EQ(ClientPath(), legacy);

  fs::create_directories(TempCandidate());
  chmod(TempCandidate().c_str(), 0755);
  EXPECT_FALSE(internal::VerifyPrivateDir(TempCandidate()));
  EXPECT_EQ(internal::VerifyPrivateDir(TempCandidate()).error().Message(),
            "the IPC endpoint directory " + TempCandidate() + " is reachable by other users");
}

TEST_F(EndpointTest, DialFailsWithoutSocketAndConnectsWithOne) {
  const std::string path = TempCandidate() + "/mivo.sock";
  auto none = Dial(ctx::Context::Background(), path);
  ASSERT_FALSE(none);
  EXPECT_TRUE(derrors::Is(none.error(), ErrNotExist()));

  auto listener = Listen(ctx::Context::Background(), path);
  ASSERT_TRUE(listener);
  auto conn = Dial(ctx::Context::Background(), path);
  ASSERT_TRUE(conn) << conn.error();
  auto accepted = (*listener)->Accept();
  ASSERT_TRUE(accepted);
  ASSERT_TRUE((*conn)->Write("hi"));
  char buf[8];
  auto got = (*accepted)->Read(buf, sizeof buf);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(buf, *got), "hi");
  auto peer = (*accepted)->Peer();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->uid, getuid());
}

TEST_F(EndpointTest, ReadHonoursDeadlineAndClose) {
  const std::string path = TempCandidate() + "/mivo.sock";
  auto listener = Listen(ctx::Context::Background(), path);
  ASSERT_TRUE(listener);
  auto conn = Dial(ctx::Context::Background(), path);
  ASSERT_TRUE(conn);
  auto server = (*listener)->Accept();
  ASSERT_TRUE(server);
  char buf[8];
  (*server)->SetReadDeadline(Clock::now() + 20ms);
  auto timed_out = (*server)->Read(buf, sizeof buf);
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(derrors::Is(timed_out.error(), ErrDeadline()));

  (*server)->SetReadDeadline(std::nullopt);
  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    (*server)->Close();
  });
  auto closed = (*server)->Read(buf, sizeof buf);
  closer.join();
  ASSERT_FALSE(closed);
  EXPECT_TRUE(IsPeerGone(closed.error()));

  // The accept loop wakes up when the listener closes.
  std::thread accept_closer([&] {
    std::this_thread::sleep_for(20ms);
    (*listener)->Close();
  });
  auto after = (*listener)->Accept();
  accept_closer.join();
  ASSERT_FALSE(after);
  EXPECT_TRUE(derrors::Is(after.error(), ErrClosed()));
}

}  // namespace
}  // namespace mivo::ipcendpoint
