/*
 * Declares the bytes of the running and paused icons, each with its size constant.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace mivo::components::systray {

extern const std::uint8_t kRunningIcon[];
extern const std::size_t kRunningIconSize;
extern const std::uint8_t kPausedIcon[];
extern const std::size_t kPausedIconSize;

}  // namespace mivo::components::systray
