// Where the configuration file lives, the override path beside it, and the
// default file written by config init and onboarding.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "internal/config/loader/fsutil.hpp"
#include "internal/config/loader/loader.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::loader {
namespace {

namespace fs = std::filesystem;
using derrors::kConfigIOFailed;

// An empty HOME is treated like an unset one. Otherwise the paths built from it would turn
// relative and point into the working directory.
derrors::Result<std::string> HomeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return derrors::Fail(derrors::Error::Plain("$HOME is not defined"));
  return std::string(home);
}

// Joins and normalises by text alone, without touching the disk. An absolute part discards
// everything before it, so only the first part may start with a slash. Join({"/home/u/",
// ".config", "mivo"}) gives "/home/u/.config/mivo".
std::string Join(std::initializer_list<std::string_view> parts) {
  fs::path p;
  for (std::string_view part : parts) p /= fs::path(part);
  // Normalising keeps a trailing slash, so it is stripped here to give each directory a single
  // spelling, which the comparison in FindConfigFile relies on. The size check keeps the root "/"
  // from becoming empty.
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The path when its status can be read; nothing when it does not exist; any
// other failure is logged and counts as absent.
std::optional<std::string> TryConfigPath(const std::string& path, logging::Logger& log) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return path;
  // ENOTDIR means a parent in the path is an ordinary file, so nothing can exist below it. That
  // counts as plain absence and is not worth a warning.
  if (errno != ENOENT && errno != ENOTDIR) {
    log.Warn("Failed to check config file", logging::String("path", path),
             logging::String("error", std::strerror(errno)));
  }
  return std::nullopt;
}

}  // namespace

derrors::Result<std::string> DefaultConfigDir() {
  // HOME is not consulted on this branch, so a process without a home directory still gets a path
  // when XDG_CONFIG_HOME is set.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') return Join({xdg, "mivo"});
  auto home = HomeDir();
  if (!home) return derrors::Fail(home.error());
  return Join({*home, ".config", "mivo"});
}

derrors::Result<std::string> DefaultConfigPath() {
  auto dir = DefaultConfigDir();
  if (!dir) return derrors::Fail(derrors::Wrap(dir.error(), kConfigIOFailed, "failed to determine config directory"));
  return Join({*dir, "config.toml"});
}

std::string FindConfigFile(const logging::LoggerPtr& logger) {
  logging::LoggerPtr log = logging::OrDiscard(logger);
  // Stays empty when the default directory cannot be determined, so it then matches no home
  // directory below.
  std::string first_dir;
  if (auto dir = DefaultConfigDir()) {
    first_dir = *dir;
    if (auto found = TryConfigPath(Join({*dir, "config.toml"}), *log)) return *found;
  } else {
    log->Warn("Failed to determine config directory", logging::Err(dir.error()));
  }
  if (auto home = HomeDir()) {
    const std::string home_dir = Join({*home, ".config", "mivo"});
    // Without XDG_CONFIG_HOME both directories are the same. Skipping the second look avoids
    // checking one file twice and logging its warning twice.
    if (home_dir != first_dir) {
      if (auto found = TryConfigPath(Join({home_dir, "config.toml"}), *log)) return *found;
    }
    if (auto found = TryConfigPath(Join({*home, ".mivo.toml"}), *log)) return *found;
  } else {
    log->Warn("Failed to get user home directory", logging::Err(home.error()));
  }
  // The last two candidates are relative, so the result depends on the working directory of the
  // process.
  if (auto found = TryConfigPath("mivo.toml", *log)) return *found;
  if (auto found = TryConfigPath("config.toml", *log)) return *found;
  return "";
}

std::string OverridePath(std::string_view config_path) {
  if (config_path.empty()) return "";
  const std::size_t slash = config_path.rfind('/');
  const std::size_t dot = config_path.rfind('.');
  std::string_view stem = config_path;
  // A dot counts as the start of an extension only after the last slash. "/a/config.toml" becomes
  // "/a/config.override.toml", while in "/a.d/config" the dot belongs to the directory, so the
  // whole path is kept and gives "/a.d/config.override.toml".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    stem = config_path.substr(0, dot);
  }
  return std::string(stem) + ".override.toml";
}

derrors::Status WriteDefaultConfig(const std::string& path, bool force, std::string_view schema_url) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (!force) return derrors::Failf(derrors::kInvalidInput, "config file already exists at %s", path);
  } else if (errno != ENOENT) {
    return derrors::Fail(derrors::Wrap(derrors::Error::Plain(textfmt::Sprintf("stat %s: %s", path, std::strerror(errno))),
                                       kConfigIOFailed, "failed to check config file"));
  }
  const fs::path parent = fs::path(path).parent_path();
  // A bare file name such as "mivo.toml" has no parent, and there is no directory to create.
  if (!parent.empty()) {
    if (auto made = MakeDirs(parent.string(), 0750); !made) {
      return derrors::Fail(derrors::Wrap(made.error(), kConfigIOFailed, "failed to create config directory"));
    }
  }
  std::string bytes;
  if (!schema_url.empty()) bytes.append("#:schema ").append(schema_url).append("\n");
  bytes.append(DefaultConfigTemplate());
  // Without force the file is created exclusively, so a file that appeared
  // since the check is never overwritten; with force the old file is
  // replaced in one rename, never left half-written.
  derrors::Status written = force ? WriteFileAtomic(path, bytes, 0644) : WriteFileExclusive(path, bytes, 0644);
  if (!written) {
    // An INVALID_INPUT error is returned unchanged, so callers see the same code as from the check
    // at the top and not an I/O failure.
    if (written.error().Code() == derrors::kInvalidInput) return written;
    return derrors::Fail(derrors::Wrap(written.error(), kConfigIOFailed, "failed to write config file"));
  }
  return {};
}

}  // namespace mivo::loader
