// A scratch directory that also stands in as HOME, XDG_CONFIG_HOME and the
// working directory for the duration of one test.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace mivo::loader::testing {

class ScratchEnv {
 public:
  ScratchEnv() {
    char tmpl[] = "/tmp/mivo-loader-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    old_cwd_ = std::filesystem::current_path();
    Save("HOME", old_home_);
    Save("XDG_CONFIG_HOME", old_xdg_);
    std::filesystem::create_directories(root_ + "/home");
    std::filesystem::create_directories(root_ + "/work");
    ::setenv("HOME", (root_ + "/home").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::current_path(root_ + "/work");
  }
  ~ScratchEnv() {
    std::filesystem::current_path(old_cwd_);
    Restore("HOME", old_home_);
    Restore("XDG_CONFIG_HOME", old_xdg_);
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }

  const std::string& Root() const { return root_; }
  std::string Home() const { return root_ + "/home"; }
  std::string Work() const { return root_ + "/work"; }

  // Writes a file (creating its directories) and answers its path.
  std::string Write(const std::string& path, const std::string& text) const {
    const std::string full = path.starts_with("/") ? path : root_ + "/" + path;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << text;
    return full;
  }

  // Makes a FIFO at path (relative to the root) and answers its path.
  std::string Fifo(const std::string& path) const {
    const std::string full = root_ + "/" + path;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    EXPECT_EQ(::mkfifo(full.c_str(), 0600), 0);
    return full;
  }

  // Runs a load on a task of its own. One that has not ended within a
  // generous bound blocks in a FIFO: a writer that comes and goes lets it
  // go on, and the test fails rather than hangs.
  template <class F>
  static auto WithoutBlocking(const std::string& fifo, F load) {
    auto loading = std::async(std::launch::async, std::move(load));
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "reading " << fifo << " blocked";
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
    return loading.get();
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  static void Save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) {
      ::setenv(name, slot->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  std::string root_;
  std::filesystem::path old_cwd_;
  std::optional<std::string> old_home_, old_xdg_;
};

}  // namespace mivo::loader::testing
