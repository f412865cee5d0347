// Text forms shared by the cores and the rotating file: times, durations,
// callers, JSON strings and console values. Private to the logger package.
#pragma once

#include <chrono>
#include <source_location>
#include <string>
#include <string_view>

#include "internal/logging/logging.hpp"

namespace mivo::logger {

// "2026-12-13 14:05:09.042+01:00" (Z for a zero offset).
void AppendConsoleTime(std::string& out, std::chrono::system_clock::time_point t,
                       std::chrono::seconds offset);
// "2026-12-13T14:05:09.042+0100" (Z for a zero offset).
void AppendJsonTime(std::string& out, std::chrono::system_clock::time_point t,
                    std::chrono::seconds offset);
// The UTC time of a backup file name: "2026-12-13T13-05-09.042".
std::string BackupTimestamp(std::chrono::system_clock::time_point t);

// A duration as people read it: "1.5s", "100ms", "2m30s", "1h0m0s", "0s".
std::string FormatDuration(std::chrono::nanoseconds d);

// The source file's directory and name, a colon and the line:
// "logger/core.cpp:42".
std::string ShortCaller(const std::source_location& where);

// A JSON string literal; invalid UTF-8 becomes U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);
// A float as JSON: shortest decimal digits without an exponent; NaN and the
// infinities as the strings "NaN", "+Inf" and "-Inf".
void AppendJsonFloat(std::string& out, double value);
// The field's value as JSON (durations as floating seconds).
void AppendJsonValue(std::string& out, const logging::Field& field);

// Whether a console value must be quoted: empty, or holding a blank, a
// double quote, "=" or a control character.
bool NeedsConsoleQuotes(std::string_view text);
// The field's value as a console line prints it.
void AppendConsoleValue(std::string& out, const logging::Field& field);

// A readable trace of the calling thread's stack, one frame per two lines
// (function, then "\t" module+offset), leaving out the innermost skip frames.
std::string CaptureStack(int skip);

}  // namespace mivo::logger
