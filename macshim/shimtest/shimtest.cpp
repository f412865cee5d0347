/*
 * Gives tests a controlled desktop, a fake clock and a main loop on its own thread, and writes
 * small PNG files for them. The delegating constructors all end in the one taking a State, which
 * installs the clock, resets the desktop and starts the loop; the destructor undoes this in an
 * order that keeps the loop alive while work drains. Tests drive the stage through OnMain, Advance
 * and AdvanceUntil, then read the desktop's log, for instance as text lines from PointerEvents.
 */
#include "macshim/shimtest/shimtest.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <utility>

#include "macshim/desktop/file.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace macshim::shimtest {

void WritePng(const std::string& path, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb) {
  // PNG stores its integers most significant byte first: 258 becomes 00 00 01 02.
  auto be32 = [](std::string& to, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) to += static_cast<char>((v >> shift) & 0xFF);
  };
  std::string out = "\x89PNG\r\n\x1a\n";
  auto chunk = [&](std::string_view kind, const std::string& data) {
    // The length counts the data alone, while the checksum covers the kind and the data: IEND has
    // length 0 but a checksum over its four letters.
    be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(kind) + data;
    out += body;
    be32(out, static_cast<std::uint32_t>(
                  crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string header;
  be32(header, width);
  be32(header, height);
  // The explicit length 5 keeps the zero bytes, at which a plain C string would end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  chunk("IHDR", header);
  // Each row behind a filter byte of 0 (none), the whole deflated.
  std::string raw;
  const std::size_t row = std::size_t{3} * width;
  // Only whole rows are taken. At width 2 a row is 6 bytes, so 13 bytes of pixels give two rows
  // and the last byte is dropped; width 0 would never advance, hence the row > 0 test.
  for (std::size_t at = 0; at + row <= rgb.size() && row > 0; at += row) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(rgb.data() + at), row);
  }
  // compressBound gives the worst-case size, so compress cannot run out of room; packed_size then
  // comes back as the real length, to which the buffer is cut.
  std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
  uLongf packed_size = static_cast<uLongf>(packed.size());
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                     reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size())),
            Z_OK);
  packed.resize(packed_size);
  chunk("IDAT", packed);
  chunk("IEND", "");
  std::ofstream(path, std::ios::binary) << out;
}

Stage::Stage() : Stage(desktop::DefaultDesktop()) {}

Stage::Stage(std::string_view desktop_json)
    : Stage([&] {
        auto state = desktop::ParseDesktop(desktop_json, "test desktop");
        EXPECT_TRUE(state.has_value()) << state.error();
        // EXPECT_TRUE only marks the test as failed and goes on, so the stage still needs a valid
        // state to start with.
        return state ? std::move(*state) : desktop::DefaultDesktop();
      }()) {}

Stage::Stage(desktop::State state) : clock_(dispatch::UseFakeClock()) {
  desktop().Reset(std::move(state));
  // Settle and OnMain wait on the main queue, so the constructor returns only once the loop is
  // there to serve it.
  main_ = std::thread([] { dispatch::MainLoop::Run(); });
  while (!dispatch::MainLoop::IsRunning()) std::this_thread::yield();
}

Stage::~Stage() {
  // Settling needs the main loop, so it comes before Stop; the desktop is emptied only after the
  // join, when no main-thread block can still use it.
  Settle();
  dispatch::MainLoop::Stop();
  main_.join();
  desktop().Reset(desktop::State{});
  dispatch::UseRealClock();
}

void Stage::Settle() {
  // A block may queue more work elsewhere; WaitIdle covers all queues, and
  // the main loop keeps draining meanwhile.
  dispatch::MainQueue()->Sync([] {});
  dispatch::WaitIdle();
}

void Stage::OnMain(const std::function<void()>& fn) { dispatch::MainQueue()->Sync(fn); }

void Stage::Advance(dispatch::Duration d) {
  clock_->Advance(d);
  Settle();
}

std::vector<std::string> Stage::PointerEvents() const {
  std::vector<std::string> out;
  for (const desktop::LogEntry& entry : desktop::Desktop::Current().Log("event")) {
    // Log entries without an event, and events that are neither mouse nor scroll wheel, are left
    // out.
    const desktop::InputEvent* e = entry.event.get();
    if (!e || (!desktop::IsMouseEvent(e->type) && e->type != desktop::EventType::kScrollWheel)) continue;
    std::ostringstream line;
    line << desktop::EventTypeName(e->type) << ' ' << e->location.x << ',' << e->location.y;
    switch (e->type) {
      case desktop::EventType::kLeftMouseDown:
      case desktop::EventType::kLeftMouseUp:
      case desktop::EventType::kRightMouseDown:
      case desktop::EventType::kRightMouseUp:
      case desktop::EventType::kOtherMouseDown:
      case desktop::EventType::kOtherMouseUp: line << " click=" << e->click_state; break;
      // Axis 1 is the vertical one and axis 2 the horizontal, so they are printed in swapped
      // order.
      case desktop::EventType::kScrollWheel: line << " dx=" << e->scroll_axis2 << " dy=" << e->scroll_axis1; break;
      default: break;
    }
    for (const auto& [flag, name] : {std::pair{desktop::flags::kCommand, "cmd"},
                                     std::pair{desktop::flags::kShift, "shift"},
                                     std::pair{desktop::flags::kOption, "alt"},
                                     std::pair{desktop::flags::kControl, "ctrl"}}) {
      if (e->flags & flag) line << " +" << name;
    }
    // Bits outside the modifier mask appear as one hex number, so an unexpected flag breaks a
    // comparison instead of going unseen.
    if (e->flags & ~desktop::flags::kModifiers) line << " +0x" << std::hex << (e->flags & ~desktop::flags::kModifiers);
    out.push_back(line.str());
  }
  return out;
}

bool Stage::AdvanceUntil(const std::function<bool()>& done, dispatch::Duration tick) {
  // The timer's owner runs on a thread of its own: between a firing and its
  // next timer no timer waits, and the clock stands still until it does.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // done is tested before each step, so a condition that already holds leaves the clock untouched.
  while (!done()) {
    if (clock_->PendingTimers() > 0) {
      clock_->Advance(tick);
      // Each advance restarts the 10 s, which therefore measure one stretch without a waiting
      // timer and not the whole call.
      limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      continue;
    }
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

}  // namespace macshim::shimtest
