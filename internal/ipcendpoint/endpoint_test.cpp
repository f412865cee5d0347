/*
 * Checks how the IPC endpoint picks its paths, takes or refuses a socket path, and carries
 * connections, using real Unix sockets and files under a throwaway directory. The fixture
 * redirects the environment there, so the path functions and the tests agree on one per-user
 * folder beneath root_. Raw socket helpers stand beside Listen to produce states it would not
 * create itself, such as a socket file nobody answers or a full backlog. Refusals are compared by
 * their exact message, so rewording an error in the endpoint code means changing these tests too.
 */
#include "internal/ipcendpoint/endpoint.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/mivo-endpoint-XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("TMPDIR", root_.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    uid_ = std::to_string(getuid());
    // This directory lies outside the redirected environment and cannot be hidden, so its presence
    // is recorded for the test that expects an exact candidate list.
    run_user_exists_ = fs::is_directory("/run/user/" + uid_);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    fs::remove_all(root_);
  }
  // With root_ "/tmp/mivo-endpoint-abc123" and uid 1000 this gives
  // "/tmp/mivo-endpoint-abc123/mivo-1000". SetUp does not create it; tests that need it beforehand
  // do so themselves.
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
  // Nothing creates /x: candidates are formed from the variables alone, and the daemon takes the
  // first one whether or not it exists. The trailing slash must not end up doubled in the result.
  setenv("XDG_RUNTIME_DIR", "/x/", 1);
  EXPECT_EQ(internal::EndpointDirs(), (std::vector<std::string>{"/x/mivo", TempCandidate()}));
  EXPECT_EQ(DaemonPath(), "/x/mivo/mivo.sock");

  // An empty TMPDIR counts as unset and gives /tmp. The legacy path sits directly in the temporary
  // directory, with no per-user folder.
  setenv("TMPDIR", "", 1);
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(DaemonPath(), "/tmp/mivo-" + uid_ + "/mivo.sock");
  EXPECT_EQ(internal::LegacyEndpointPath(), "/tmp/mivo.sock");
}

TEST_F(EndpointTest, JoinCleans) {
  EXPECT_EQ(JoinPath("/x/", "mivo"), "/x/mivo");
  // The empty and "." segments drop out and ".." cancels "c", leaving /a/b, to which "d" is added
  // without its trailing slash. In the next check ".." at the root stays at the root.
  EXPECT_EQ(JoinPath("/a//b/./c/..", "d/"), "/a/b/d");
  EXPECT_EQ(CleanPath("/../a"), "/a");
}

TEST_F(EndpointTest, ListenNarrowsDirectoryAndSocketModes) {
  fs::create_directories(TempCandidate());
  // The mode of a newly created directory depends on the umask; setting it explicitly makes sure
  // there is something for Listen to narrow.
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

// A listening socket bound at path by hand, as a daemon that holds no lock
// would have it; -1 on failure.
int RawListen(const std::string& path, int backlog) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The extra byte copies the terminating NUL, so path must be shorter than sun_path; the paths
  // used here are short ones under root_.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // bind creates the socket file and listen makes it answer. Closing the descriptor later does not
  // remove the file, which is what the stale cases build on.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Connects without waiting until the socket's backlog is full; answers the
// connections made.
std::vector<int> FillBacklog(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  std::vector<int> fds;
  // The bound ends the loop even on a system whose backlog never reports itself full.
  for (int i = 0; i < 1000; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Being non-blocking, connect fails at once when the queue is full, where a blocking one would
    // hang the test because nobody accepts.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      break;
    }
    fds.push_back(fd);
  }
  return fds;
}

TEST_F(EndpointTest, OnlyAStaleSocketIsTakenOver) {
  const std::string dir = TempCandidate();
  const std::string path = dir + "/mivo.sock";
  // taken_over says whether Listen must succeed; refusal is compared only when it fails.
  struct Case {
    std::string name;
    // Sets up the path; answers what must be closed afterwards.
    std::function<std::vector<int>()> arrange;
    bool taken_over;
    std::string refusal;
  };
  // Declared outside the cases so that a listener started inside arrange outlives the lambda and
  // is still running when the second Listen is tried.
  std::unique_ptr<Listener> daemon;
  const std::string busy = "another mivo daemon is listening on " + path;
  const Case cases[] = {
      {"live idle daemon",
       [&] {
         auto l = Listen(ctx::Context::Background(), path);
         EXPECT_TRUE(l);
         daemon = std::move(*l);
         return std::vector<int>{};
       },
       false, busy},
      {"live daemon with its backlog full",
       [&] {
         auto l = Listen(ctx::Context::Background(), path);
         EXPECT_TRUE(l);
         daemon = std::move(*l);
         return FillBacklog(path);
       },
       false, busy},
      {"live socket without a lock",
       [&] { return std::vector<int>{RawListen(path, 16)}; }, false, busy},
      {"saturated socket without a lock",
       [&] {
         // A backlog of 0 is still expected to admit at least one connection, which the check
         // below confirms. The listener and its clients are returned together, so all stay open
         // until the case is over.
         std::vector<int> fds{RawListen(path, 0)};
         auto filled = FillBacklog(path);
         EXPECT_FALSE(filled.empty());
         fds.insert(fds.end(), filled.begin(), filled.end());
         return fds;
       },
       false, busy},
      {"stale socket",
       [&] {
         close(RawListen(path, 1));  // a crashed daemon: the file stays, nothing listens
         return std::vector<int>{};
       },
       true, ""},
      {"regular file",
       [&] {
         std::ofstream(path) << "data";
         return std::vector<int>{};
       },
       false, path + " exists and is not a socket; mivo will not replace it"},
      {"symbolic link to a stale socket",
       [&] {
         close(RawListen(root_ + "/target.sock", 1));
         // The target alone would count as stale and be taken over, so a refusal here shows that
         // the link itself is examined and not what it points to.
         fs::create_symlink(root_ + "/target.sock", path);
         return std::vector<int>{};
       },
       false, path + " exists and is not a socket; mivo will not replace it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    // remove_all does not follow the symbolic link, and the target lies outside dir, so it needs
    // its own removal before bind could use that name again.
    fs::remove(root_ + "/target.sock");
    fs::create_directories(dir);
    std::vector<int> fds = c.arrange();
    struct stat before {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    auto second = Listen(ctx::Context::Background(), path);
    EXPECT_EQ(second.has_value(), c.taken_over);
    if (!second) {
      EXPECT_EQ(second.error().Message(), c.refusal);
      struct stat after {};
      ASSERT_EQ(lstat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);  // the file was left in place
    }
    // Assigning an error destroys a listener that second may hold, so nothing from this case is
    // still running when the next one clears the directory.
    second = derrors::Fail(derrors::Error::Plain("released"));
    daemon.reset();
    for (int fd : fds) close(fd);
  }
}

TEST_F(EndpointTest, ConcurrentStartsLeaveOneDaemon) {
  const std::string path = TempCandidate() + "/mivo.sock";
  for (int round = 0; round < 20; ++round) {
    fs::remove_all(TempCandidate());
    constexpr int kDaemons = 6;
    std::atomic<int> ready{0};
    // Sized up front so that each thread writes only its own slot and needs no lock; the joins
    // make the results visible here. A slot stays null when its Listen was refused.
    std::vector<std::unique_ptr<Listener>> started(kDaemons);
    std::vector<std::thread> threads;
    for (int i = 0; i < kDaemons; ++i) {
      threads.emplace_back([&, i] {
        // Each thread counts itself in and spins until all six have arrived, so the Listen calls
        // overlap as closely as possible.
        ready.fetch_add(1);
        while (ready.load() < kDaemons) {
        }
        if (auto l = Listen(ctx::Context::Background(), path)) started[i] = std::move(*l);
      });
    }
    for (auto& t : threads) t.join();
    int running = 0;
    for (const auto& l : started) running += l != nullptr;
    ASSERT_EQ(running, 1) << "round " << round;
    // One winner is not enough: its socket must also be reachable, which would fail if a losing
    // start had removed or replaced the file.
    ASSERT_TRUE(Dial(ctx::Context::Background(), path));
  }

  // The lock, not the socket file, decides: a daemon whose file was removed
  // under it still keeps a second one out, until it ends.
  auto first = Listen(ctx::Context::Background(), path);
  ASSERT_TRUE(first);
  fs::remove(path);
  auto second = Listen(ctx::Context::Background(), path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "another mivo daemon is listening on " + path);
  EXPECT_TRUE(derrors::Is(second.error(), ErrEndpointLocked()));  // how a launch tells it is not first
  // The arrow reaches the unique_ptr inside the result, so this destroys the listener, after which
  // the path can be taken again.
  first->reset();
  EXPECT_TRUE(Listen(ctx::Context::Background(), path));
}

TEST_F(EndpointTest, ExplicitPathsNarrowOnlyTheirOwnFolder) {
  // A folder shared with others keeps its mode.
  const std::string shared = root_ + "/shared";
  fs::create_directories(shared);
  chmod(shared.c_str(), 01777);
  auto in_shared = Listen(ctx::Context::Background(), shared + "/x.sock");
  ASSERT_TRUE(in_shared) << in_shared.error();
  struct stat st {};
  ASSERT_EQ(lstat(shared.c_str(), &st), 0);
  // The wider mask keeps the sticky bit in the comparison; 0777 would hide its loss.
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  ASSERT_EQ(lstat((shared + "/x.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder the endpoint made is its own, and private.
  const std::string made = root_ + "/made/here";
  // Neither "made" nor "here" exists yet, so Listen has to create both levels; the innermost one
  // is checked.
  auto in_made = Listen(ctx::Context::Background(), made + "/x.sock");
  ASSERT_TRUE(in_made) << in_made.error();
  ASSERT_EQ(lstat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(EndpointTest, StaleSocketIsReplaced) {
  const std::string path = TempCandidate() + "/mivo.sock";
  {
    auto first = Listen(ctx::Context::Background(), path);
    ASSERT_TRUE(first);
    // Simulate a crash: the file stays, nothing listens.
    fs::create_hard_link(path, root_ + "/keep.sock");
  }
  // The hard link gave the socket a second name that outlives the first listener's cleanup of
  // path. Moving it back leaves a real socket file with no listener behind it.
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
  // The new file has the same name but is not the socket that was bound, so Close must not go by
  // the path alone.
  std::ofstream(path) << "not ours";
  (*first)->Close();
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(EndpointTest, RefusesUnsafePlaces) {
  const std::string dir = TempCandidate();
  // A symbolic link in place of the directory.
  fs::create_directories(root_ + "/elsewhere");
  // The link leads to a genuine directory, so a check that followed links would accept it.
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
  // The per-user folder does not exist at this point, so the client's search has to go on to the
  // legacy location.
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
  // The sentinel reads as the C library's own text for ENOENT.
  EXPECT_EQ(ErrNotExist().Text(), std::strerror(ENOENT));
  EXPECT_EQ(none.error().Text(), "dial unix " + path + ": " + std::strerror(ENOENT));

  auto listener = Listen(ctx::Context::Background(), path);
  ASSERT_TRUE(listener);
  // The connection completes into the listener's backlog before Accept is called, so one thread
  // can play both sides.
  auto conn = Dial(ctx::Context::Background(), path);
  ASSERT_TRUE(conn) << conn.error();
  auto accepted = (*listener)->Accept();
  ASSERT_TRUE(accepted);
  ASSERT_TRUE((*conn)->Write("hi"));
  char buf[8];
  auto got = (*accepted)->Read(buf, sizeof buf);
  ASSERT_TRUE(got);
  // Read answers a byte count and the buffer is not treated as NUL-terminated, hence the explicit
  // length.
  EXPECT_EQ(std::string(buf, *got), "hi");
  auto peer = (*accepted)->Peer();
  ASSERT_TRUE(peer);
  // Both ends belong to this process, so the peer's user must be our own.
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
  // The client never writes, so the deadline is what ends this read.
  auto timed_out = (*server)->Read(buf, sizeof buf);
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(derrors::Is(timed_out.error(), ErrDeadline()));

  (*server)->SetReadDeadline(std::nullopt);
  // With the deadline cleared, the read below can wait indefinitely; the sleep gives it time to
  // block before another thread closes the connection.
  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    (*server)->Close();
  });
  auto closed = (*server)->Read(buf, sizeof buf);
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable terminates the process.
  closer.join();
  ASSERT_FALSE(closed);
  EXPECT_TRUE(IsPeerGone(closed.error()));

  // The accept loop wakes up when the listener closes.
  std::thread accept_closer([&] {
    std::this_thread::sleep_for(20ms);
    (*listener)->Close();
  });
  // The only client was accepted earlier, so the queue is empty and this call waits until the
  // other thread closes the listener.
  auto after = (*listener)->Accept();
  accept_closer.join();
  ASSERT_FALSE(after);
  EXPECT_TRUE(derrors::Is(after.error(), ErrClosed()));
}

}  // namespace
}  // namespace mivo::ipcendpoint
