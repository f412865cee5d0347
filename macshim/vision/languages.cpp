// The user's preferred languages, as the platform's locale services list
// them, taken from the environment's locale variables.
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>

#include "macshim/vision/vision.hpp"

namespace macshim::vision {

namespace {

// "zh_HK.UTF-8@x" → "zh-HK"; "C" and "POSIX" → none.
std::optional<std::string> LanguageTag(std::string name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  for (char& ch : name) {
    if (ch == '_') ch = '-';
  }
  return name;
}

std::vector<std::string> FromEnvironment() {
  std::vector<std::string> out;
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ':');) {
      if (auto tag = LanguageTag(item)) out.push_back(*tag);
    }
  }
  if (out.empty()) {
    if (const char* lang = std::getenv("LANG"); lang != nullptr) {
      if (auto tag = LanguageTag(lang)) out.push_back(*tag);
    }
  }
  if (out.empty()) out.emplace_back("en-US");
  return out;
}

std::mutex mu;
// Made on first use: most processes never read text.
std::optional<std::vector<std::string>>& Preferred() {
  static auto* preferred = new std::optional<std::vector<std::string>>();
  return *preferred;
}

}  // namespace

std::vector<std::string> PreferredLanguages() {
  std::scoped_lock lock(mu);
  auto& preferred = Preferred();
  if (!preferred) preferred = FromEnvironment();
  return *preferred;
}

void SetPreferredLanguages(std::vector<std::string> languages) {
  std::scoped_lock lock(mu);
  Preferred() = std::move(languages);
}

}  // namespace macshim::vision
