// The lines helper: accurate line reading in a child process. The parent
// starts its own executable with a subcommand (`read-text-lines`), writes
// one request to the child's standard input and reads the JSON answer from
// its standard output; the child serves exactly one request and ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "internal/adapter/vision/linepieces.hpp"
#include "internal/adapter/vision/linesrequest.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::vision {

// ---- Child side --------------------------------------------------------------

// Serves one request from in and writes the answer to out: the words of the
// request's image read accurately, as one JSON array and a newline. A
// watchdog ends the process with status 1 once its parent is gone. The
// context is not used. Errors are the refusals of ReadLinesRequest, ACTION_
// FAILED "failed to read the image's text", and INTERNAL "failed to write
// the pieces read".
Status ServeTextLines(const ctx::Context& c, std::istream& in, std::ostream& out);

// The same for a given build version (tests write requests of other builds).
Status ServeTextLinesAs(std::istream& in, std::ostream& out, std::string_view version);

// Reads the words of a request's image accurately, flat.
Result<std::vector<LinePiece>> ReadImageLines(const image::Image& image, const LinesHeader& header);

// Whether the watchdog ends the child: its parent is no longer the one it
// noted at start. A child whose parent was the init process from the start
// (started by it, or in a container whose first process started it) keeps
// running; its read of the request ends when nothing feeds it.
inline bool ParentGone(pid_t noted, pid_t current) { return current != noted; }

// ---- Parent side -------------------------------------------------------------

// Runs `path command` with request on its standard input and answers what
// it wrote to its standard output. The child is killed when c ends; after
// it has ended its output is read for at most output_grace more.
Result<std::string> RunHelper(const ctx::Context& c, const std::string& path, const std::string& command,
                              const std::vector<std::uint8_t>& request,
                              std::chrono::milliseconds output_grace = std::chrono::seconds(2));

// How a child ended, as the helper's errors tell it ("exit status 1",
// "signal: killed").
std::string DescribeExit(int wait_status);

// The path of the running executable.
Result<std::string> ExecutablePath();

}  // namespace mivo::vision
