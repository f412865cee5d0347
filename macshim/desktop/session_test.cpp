/*
 * Checks a session from outside, through its files and the shared Desktop: who may lose the socket
 * file when the session ends, and how the log limit affects memory and the record. Each test works
 * in a new temporary directory and starts real sessions with Start, whose refusal of malformed
 * limits is checked as well.
 */
#include "macshim/desktop/session.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "macshim/desktop/desktop.hpp"

namespace macshim::desktop {
namespace {

namespace fs = std::filesystem;

// True only when something listens at the path; a missing file and a dead socket both give false.
bool Connects(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// A process that ends without destructors ends the control socket first:
// its file goes, but only while it is the one the session made.
TEST(ControlSocketTest, EndingItRemovesItsOwnFileOnly) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/macshim-session-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/control.sock";

  auto session = Start(Environment{.control_path = path});
  ASSERT_TRUE(session) << session.error();
  EXPECT_TRUE(Connects(path));
  (*session)->EndControlSocket();
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  EXPECT_FALSE(Connects(path));
  session->reset();

  // The same path works again because the first session removed its file.
  auto replaced = Start(Environment{.control_path = path});
  ASSERT_TRUE(replaced) << replaced.error();
  // Puts an ordinary file where the socket was, so the device and inode no longer match those the
  // session noted.
  fs::remove(path);
  std::ofstream(path) << "someone else's";
  (*replaced)->EndControlSocket();
  // Ends the socket a second time through the destructor, which must leave the file alone too.
  replaced->reset();
  EXPECT_TRUE(fs::is_regular_file(path));
  fs::remove_all(dir);
}

// A long run over the stand-in keeps its memory flat when it keeps only the
// newest entries of the log; the record still gets every one.
TEST(SessionTest, LogKeepBoundsTheLogInMemoryButNotTheRecord) {
  char tmpl[] = "/tmp/macshim-session-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string record = dir + "/record.jsonl";
  // Each case pairs a limit with the kinds expected in memory: "2" keeps the newest two, "0" none,
  // and an empty setting all five.
  for (const auto& [keep, want] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"2", {"d", "e"}}, {"0", {}}, {"", {"a", "b", "c", "d", "e"}}}) {
    // The record is opened for appending, so without this the second case would count ten lines.
    fs::remove(record);
    auto session = Start(Environment{.record_path = record, .log_keep = keep});
    ASSERT_TRUE(session) << session.error();
    Desktop& d = Desktop::Current();
    for (const char* kind : {"a", "b", "c", "d", "e"}) d.Journal(kind, {});
    std::vector<std::string> kept;
    for (const LogEntry& e : d.Log()) kept.push_back(e.kind);
    EXPECT_EQ(kept, want) << "keep " << keep;
    session->reset();
    std::ifstream in(record);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    EXPECT_EQ(lines, 5) << "keep " << keep;
  }
  fs::remove_all(dir);

  // In turn: no digits, a sign, trailing text, a leading space, and a number too large for
  // std::size_t.
  for (const std::string bad : {"x", "-1", "2x", " 3", "99999999999999999999999"}) {
    auto refused = Start(Environment{.log_keep = bad});
    ASSERT_FALSE(refused) << bad;
    EXPECT_NE(refused.error().find("MIVO_MACSHIM_LOG_KEEP"), std::string::npos) << refused.error();
  }
}

}  // namespace
}  // namespace macshim::desktop
