#include "macshim/desktop/session.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace macshim::desktop {
namespace {

namespace fs = std::filesystem;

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
  char tmpl[] = "/tmp/macshim-session-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/control.sock";

  auto session = Start(Environment{"", "", path});
  ASSERT_TRUE(session) << session.error();
  EXPECT_TRUE(Connects(path));
  (*session)->EndControlSocket();
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  EXPECT_FALSE(Connects(path));
  session->reset();

  auto replaced = Start(Environment{"", "", path});
  ASSERT_TRUE(replaced) << replaced.error();
  fs::remove(path);
  std::ofstream(path) << "someone else's";
  (*replaced)->EndControlSocket();
  replaced->reset();
  EXPECT_TRUE(fs::is_regular_file(path));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace macshim::desktop
