// A fixed-seed pass of the key fuzzer over both key sets, and a replay of the
// kept corpora. KEYFUZZ_SEEDS="first-last" widens the pass by hand.
#include "sorn/vim/fuzz/keyfuzz.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace sorn::vim::fuzz {
namespace {

std::vector<uint8_t> SeedData(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(40 + rng() % 400);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

void ExpectSeedKeepsInvariants(unsigned seed, Keyset keys) {
  std::vector<uint8_t> data = SeedData(seed);
  std::string broken = RunKeys(data.data(), data.size(), keys);
  EXPECT_EQ(broken, "") << "seed " << seed << ": " << Describe(data.data(), data.size(), keys);
}

// The seeds of the fixed pass: 1-200, or KEYFUZZ_SEEDS.
std::pair<unsigned, unsigned> Seeds() {
  const char* env = std::getenv("KEYFUZZ_SEEDS");
  if (env == nullptr) return {1, 200};
  std::string s = env;
  std::size_t dash = s.find('-');
  unsigned first = static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 10));
  unsigned last = dash == std::string::npos ? first : static_cast<unsigned>(std::strtoul(s.c_str() + dash + 1, nullptr, 10));
  return {first, last};
}

void ExpectCorpusKeepsInvariants(const char* folder, Keyset keys) {
  std::filesystem::path dir = std::filesystem::path(KEYFUZZ_DIR) / folder;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string broken = RunKeys(data.data(), data.size(), keys);
    EXPECT_EQ(broken, "") << entry.path().filename() << ": " << Describe(data.data(), data.size(), keys);
  }
}

TEST(KeyFuzz, FixedSeedsKeepTheInvariants) {
  auto [first, last] = Seeds();
  for (unsigned seed = first; seed <= last; ++seed) ExpectSeedKeepsInvariants(seed, Keyset::kPlain);
}

TEST(KeyFuzz, FixedSeedsOfMulticursorCommandsKeepTheInvariants) {
  auto [first, last] = Seeds();
  for (unsigned seed = first; seed <= last; ++seed) ExpectSeedKeepsInvariants(seed, Keyset::kMulticursor);
}

// Seeds that once left the cursor inside a character after <C-o>/<C-i>,
// when a jump-list entry had shifted into a multi-byte character.
TEST(KeyFuzz, JumpsLandOnCharacterStarts) {
  for (unsigned seed : {357u, 698u, 896u, 2665u, 2727u}) ExpectSeedKeepsInvariants(seed, Keyset::kPlain);
}

TEST(KeyFuzz, CorpusKeepsTheInvariants) {
  ExpectCorpusKeepsInvariants("corpus", Keyset::kPlain);
  ExpectCorpusKeepsInvariants("corpus-multicursor", Keyset::kMulticursor);
}

}  // namespace
}  // namespace sorn::vim::fuzz
