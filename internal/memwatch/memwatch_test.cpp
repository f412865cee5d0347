#include "internal/memwatch/memwatch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace mivo::memwatch {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// A process whose figures the test sets; a trim gives back everything that
// is not in use.
struct FakeProcess {
  Figures now;
  int trims = 0;
  std::shared_ptr<logging::Capture> log = std::make_shared<logging::Capture>();

  Scavenger Make() {
    return Scavenger(Options{
        .logger = log,
        .read = [this] { return now; },
        .trim =
            [this] {
              ++trims;
              now.resident = now.in_use;
            },
    });
  }
};

Figures MiB(std::uint64_t in_use, std::uint64_t resident) { return {in_use * kMiB, resident * kMiB}; }

TEST(Scavenger, TrimsOnceWhenTheDaemonGoesQuietAfterABurst) {
  FakeProcess p;
  Scavenger s = p.Make();
  // Start-up settles without a trim: little is held beyond what is in use.
  for (Figures f : {MiB(12, 14), MiB(12, 14)}) {
    p.now = f;
    EXPECT_FALSE(s.Tick());
  }
  // A burst: the allocator grows far beyond what stays in use.
  for (Figures f : {MiB(40, 120), MiB(30, 300), MiB(21, 310)}) {
    p.now = f;
    EXPECT_FALSE(s.Tick());
  }
  p.now = MiB(21, 311);  // quiet
  EXPECT_TRUE(s.Tick());
  EXPECT_EQ(p.trims, 1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(s.Tick());
  EXPECT_EQ(p.trims, 1);

  const auto settled = p.log->Find("Memory settled after work");
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_EQ(settled[0].FieldText("trimmed"), "false");
  EXPECT_EQ(settled[1].FieldText("trimmed"), "true");
  EXPECT_EQ(settled[1].FieldText("heap_inuse_kb"), "21504");
  EXPECT_EQ(settled[1].FieldText("resident_kb"), "21504");
  EXPECT_EQ(settled[1].FieldText("resident_before_kb"), "318464");

  // The next burst settles with a trim of its own.
  for (Figures f : {MiB(60, 200), MiB(22, 200), MiB(22, 200)}) {
    p.now = f;
    s.Tick();
  }
  EXPECT_EQ(p.trims, 2);
}

TEST(Scavenger, NeverTrimsWhileWorkGoesOnOrWhenLittleIsHeld) {
  struct Case {
    const char* name;
    std::vector<Figures> samples;
  };
  const Case cases[] = {
      {"the heap keeps moving", {MiB(20, 300), MiB(40, 300), MiB(20, 300), MiB(40, 300), MiB(20, 300)}},
      {"resident keeps growing", {MiB(20, 100), MiB(20, 140), MiB(20, 180), MiB(20, 220)}},
      {"little held beyond the heap", {MiB(100, 125), MiB(100, 125), MiB(100, 125)}},
      {"a small daemon's excess is not worth it", {MiB(2, 9), MiB(2, 9), MiB(2, 9)}},
      {"one sample says nothing", {MiB(20, 300)}},
  };
  for (const Case& c : cases) {
    FakeProcess p;
    Scavenger s = p.Make();
    for (Figures f : c.samples) {
      p.now = f;
      s.Tick();
    }
    EXPECT_EQ(p.trims, 0) << c.name;
  }
}

// The daemon's setting, made before this process starts any thread (the
// arena limit counts from a thread's first allocation); two workers as on
// the smallest machine.
const bool kConfigured = [] {
  ConfigureForDaemon(2);
  return true;
}();

// Heap blocks well under the mapping threshold, written so they are
// resident.
struct Blocks {
  static constexpr std::size_t kSize = 16 * 1024;
  std::vector<void*> held;
  explicit Blocks(std::uint64_t bytes) {
    for (std::uint64_t n = 0; n < bytes; n += kSize) {
      held.push_back(std::malloc(kSize));
      std::memset(held.back(), 1, kSize);
    }
  }
  // Frees the blocks newest first; keep_every > 0 keeps every so many.
  void Free(std::size_t keep_every = 0) {
    for (std::size_t i = held.size(); i-- > 0;) {
      if (keep_every == 0 || i % keep_every != 0) {
        std::free(held[i]);
        held[i] = nullptr;
      }
    }
  }
  ~Blocks() {
    for (void* p : held) std::free(p);
  }
};

// Runs fn on a thread of its own, whose allocations go to an arena other
// than the main thread's.
template <typename Fn>
void OnOtherThread(Fn fn) {
  std::thread(fn).join();
}

TEST(ConfigureForDaemon, AnArenaKeepsLittleOfABurstAtItsTop) {
  ASSERT_TRUE(kConfigured);
  const Figures before = Read();
  Figures during;
  OnOtherThread([&] {
    Blocks burst(48 * kMiB);
    during = Read();
    burst.Free();  // back into the arena's top, which then shrinks
  });
  const Figures after = Read();
  EXPECT_GE(during.in_use, before.in_use + 48 * kMiB) << "a thread's arena counts as in use";
  EXPECT_GE(during.resident, before.resident + 48 * kMiB);
  EXPECT_LT(after.resident, before.resident + 8 * kMiB) << "at most the trim threshold and some slack stay";
}

TEST(Scavenger, GivesBackWhatAnotherThreadsArenaFreed) {
  ASSERT_TRUE(kConfigured);
  // Freed chunks between live ones stay in the arena's bins, out of reach
  // of any threshold; only the scavenger's trim gives them back.
  std::unique_ptr<Blocks> left;
  OnOtherThread([&] {
    left = std::make_unique<Blocks>(48 * kMiB);
    left->Free(/*keep_every=*/64);
  });
  const Figures fragmented = Read();
  auto log = std::make_shared<logging::Capture>();
  Scavenger s(Options{.logger = log});
  EXPECT_FALSE(s.Tick());
  EXPECT_TRUE(s.Tick());
  const Figures after = Read();
  EXPECT_LT(after.resident + 40 * kMiB, fragmented.resident);
  EXPECT_GE(after.in_use, left->held.size() / 64 * Blocks::kSize);
}

TEST(Read, SeesAnAllocationThatIsInUse) {
  const Figures before = Read();
  std::vector<char> block(32 * kMiB, 1);
  const Figures during = Read();
  EXPECT_GE(during.in_use, before.in_use + 32 * kMiB);
  EXPECT_GE(during.resident, 32 * kMiB);
}

}  // namespace
}  // namespace mivo::memwatch
