// A fixed-seed pass of the key fuzzer, and a replay of its kept corpus.
#include "sorn/vim/fuzz/keyfuzz.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace sorn::vim::fuzz {
namespace {

void ExpectSeedKeepsInvariants(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(40 + rng() % 400);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  std::string broken = RunKeys(data.data(), data.size());
  EXPECT_EQ(broken, "") << "seed " << seed << ": " << Describe(data.data(), data.size());
}

TEST(KeyFuzz, FixedSeedsKeepTheInvariants) {
  for (unsigned seed = 1; seed <= 200; ++seed) ExpectSeedKeepsInvariants(seed);
}

// Seeds that once left the cursor inside a character after <C-o>/<C-i>,
// when a jump-list entry had shifted into a multi-byte character.
TEST(KeyFuzz, JumpsLandOnCharacterStarts) {
  for (unsigned seed : {357u, 698u, 896u, 2665u, 2727u}) ExpectSeedKeepsInvariants(seed);
}

TEST(KeyFuzz, CorpusKeepsTheInvariants) {
  std::filesystem::path dir = KEYFUZZ_CORPUS;
  ASSERT_TRUE(std::filesystem::is_directory(dir));
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string broken = RunKeys(data.data(), data.size());
    EXPECT_EQ(broken, "") << entry.path().filename() << ": " << Describe(data.data(), data.size());
  }
}

}  // namespace
}  // namespace sorn::vim::fuzz
