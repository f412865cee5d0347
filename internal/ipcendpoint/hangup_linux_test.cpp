#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/ipcendpoint/hangup.hpp"

namespace mivo::ipcendpoint {
namespace {

using namespace std::chrono_literals;

// Connections over socket pairs: the test holds the client's end.
class HangUpWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto watch = HangUpWatch::New();
    ASSERT_TRUE(watch) << watch.error();
    watch_ = std::move(*watch);
  }
  void TearDown() override {
    registrations_.clear();
    watch_.reset();
    for (int fd : peers_) close(fd);
  }

  // A watched connection; its hang-up is recorded under its name.
  struct Pair {
    Conn* conn;
    int peer;
  };
  Pair Watched(const std::string& name) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    conns_.push_back(std::make_unique<Conn>(fds[0]));
    peers_.push_back(fds[1]);
    registrations_.push_back(watch_->Watch(*conns_.back(), [this, name] {
      std::scoped_lock lock(mu_);
      reported_.push_back(name);
      cv_.notify_all();
    }));
    return {conns_.back().get(), fds[1]};
  }
  void ClosePeer(Pair& p) {
    close(p.peer);
    peers_.erase(std::find(peers_.begin(), peers_.end(), p.peer));
  }
  // Waits until `name` is reported (or a generous bound passes) and
  // answers everything reported so far, in order.
  std::vector<std::string> ReportedUpTo(const std::string& name) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 20s, [&] { return std::find(reported_.begin(), reported_.end(), name) != reported_.end(); });
    return reported_;
  }

  std::unique_ptr<HangUpWatch> watch_;
  std::vector<std::unique_ptr<Conn>> conns_;
  std::vector<HangUpWatch::Registration> registrations_;
  std::vector<int> peers_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> reported_;
};

// The peer's close is the one thing reported: data after the request and a
// shut writing half (a client still waiting for its reply) are not. The
// marker closes last, so everything before it has been seen once it is.
TEST_F(HangUpWatchTest, ReportsAClosedPeerOnly) {
  Pair talking = Watched("talking");
  Pair half = Watched("half-closed");
  Pair gone = Watched("gone");
  Pair marker = Watched("marker");
  ASSERT_EQ(write(talking.peer, "more\n", 5), 5);
  ASSERT_EQ(shutdown(half.peer, SHUT_WR), 0);
  ClosePeer(gone);
  ClosePeer(marker);
  EXPECT_EQ(ReportedUpTo("marker"), (std::vector<std::string>{"gone", "marker"}));

  ClosePeer(half);
  EXPECT_EQ(ReportedUpTo("half-closed"), (std::vector<std::string>{"gone", "marker", "half-closed"}));
}

// A watch ended before or after its connection was handed to the kernel
// reports nothing; a connection shut down here is reported.
TEST_F(HangUpWatchTest, AnEndedWatchReportsNothingAndAConnectionClosedHereIsReported) {
  Pair early = Watched("ended early");
  Pair late = Watched("ended late");
  Pair marker = Watched("marker");
  registrations_[0].Reset();
  ClosePeer(marker);
  // Handed over in order, so "ended late" is in the kernel's hands now.
  ASSERT_EQ(ReportedUpTo("marker"), std::vector<std::string>{"marker"});
  registrations_[1].Reset();
  ClosePeer(early);
  ClosePeer(late);
  Pair closed_here = Watched("closed here");
  ASSERT_TRUE(closed_here.conn->Close());
  EXPECT_EQ(ReportedUpTo("closed here"), (std::vector<std::string>{"marker", "closed here"}));
}

TEST_F(HangUpWatchTest, AConnectionAlreadyGoneIsReported) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  close(fds[1]);
  conns_.push_back(std::make_unique<Conn>(fds[0]));
  registrations_.push_back(watch_->Watch(*conns_.back(), [this] {
    std::scoped_lock lock(mu_);
    reported_.push_back("late");
    cv_.notify_all();
  }));
  EXPECT_EQ(ReportedUpTo("late"), std::vector<std::string>{"late"});
}

}  // namespace
}  // namespace mivo::ipcendpoint
