// File-system helpers of the loader: directories with a mode, exclusive
// creation, and whole-file replacement through a temporary file and rename.
// Failures are plain errors carrying the system's text.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/derrors/derrors.hpp"

namespace mivo::loader {

// Creates the directory and its missing ancestors with the mode; an existing
// directory is fine.
derrors::Status MakeDirs(const std::string& dir, mode_t mode);

// Creates path with O_EXCL and writes the bytes. An existing file fails with
// INVALID_INPUT "config file already exists at %s" and is left untouched.
derrors::Status WriteFileExclusive(const std::string& path, std::string_view bytes, mode_t mode);

// Writes the bytes to a temporary file, flushes it to disk and renames it
// over path. When path is a symbolic link, the file it finally names is
// replaced and the link stays; an existing file keeps its permission bits
// (mode applies to a new one). The temporary file sits beside that file and
// is locked while written; temporary files of earlier writes to it that are
// unlocked and some seconds old (their writer died) are removed first. On any
// failure the temporary file is removed and path keeps its old content.
derrors::Status WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode);

// A seam for tests: called with each chunk before it is written; a returned
// error stops the write as a failed write(2) would.
using WriteHook = std::function<derrors::MaybeError(std::string_view chunk)>;
void SetWriteHookForTesting(WriteHook hook);

// The most a configuration or override file may hold. Written by hand,
// they are a few kilobytes; the limit keeps a stray huge file from stalling
// a load or filling memory.
inline constexpr std::size_t kMaxConfigFileBytes = 1 << 20;

// The whole content of a regular file of at most kMaxConfigFileBytes;
// nothing when it does not exist. Anything else at the path (a directory,
// a FIFO, a device, a socket, also behind a link) is refused without being
// read, and nothing here blocks: a FIFO without a writer fails at once.
derrors::Result<std::optional<std::string>> ReadFileIfExists(const std::string& path);

}  // namespace mivo::loader
