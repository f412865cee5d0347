// A fixed-seed pass of the lines input fuzzer and a replay of the kept
// corpus. LINESFUZZ_SEEDS="first-last" widens the pass by hand.
#include "internal/adapter/vision/fuzz/linesfuzz.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace mivo::vision::fuzz {
namespace {

std::pair<unsigned, unsigned> Seeds() {
  const char* env = std::getenv("LINESFUZZ_SEEDS");
  if (env == nullptr) return {1, 4000};
  const std::string s = env;
  const std::size_t dash = s.find('-');
  const auto first = static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 10));
  const auto last =
      dash == std::string::npos ? first : static_cast<unsigned>(std::strtoul(s.c_str() + dash + 1, nullptr, 10));
  return {first, last};
}

TEST(LinesFuzz, FixedSeedsAreRefusedOrAcceptedCleanly) {
  auto [first, last] = Seeds();
  for (unsigned seed = first; seed <= last; ++seed) {
    std::mt19937 rng(seed);
    // Mostly short inputs; some long enough to carry a small image.
    std::vector<std::uint8_t> data(rng() % 4 == 0 ? 100 + rng() % 300 : rng() % 120);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(CheckLinesInput(data.data(), data.size()), "") << "seed " << seed;
  }
}

TEST(LinesFuzz, CorpusIsRefusedOrAcceptedCleanly) {
  const std::filesystem::path dir = std::filesystem::path(LINESFUZZ_DIR) / "corpus";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(CheckLinesInput(data.data(), data.size()), "") << entry.path().filename();
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace mivo::vision::fuzz
