/*
 * Derives documentation and raw-file addresses from a version string. ExtractDocsTag decides
 * whether the version is a release and Ref falls back to "main"; both address builders go through
 * Ref, so they agree on the ref for a version.
 */
#include "internal/buildinfo/buildinfo.hpp"

#include <algorithm>

#include "internal/buildinfo/values.hpp"

namespace mivo::buildinfo {

std::string_view Version() { return detail::kVersion; }
std::string_view Commit() { return detail::kCommit; }
std::string_view Date() { return detail::kDate; }

std::string ExtractDocsTag(std::string_view version) {
  if (!version.starts_with('v')) return "";
  // Removed before the search for a dash, or "v1.64.0-dirty" would count as a pre-release.
  if (version.ends_with("-dirty")) version.remove_suffix(std::string_view("-dirty").size());
  if (version.find('-') != std::string_view::npos) return "";
  std::string_view rest = version.substr(1);
  int parts = 0;
  while (true) {
    const std::size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    // The empty check refuses "v1..0" and "v1.64.", since all_of is true for an empty part.
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return "";
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return parts == 3 ? std::string(version) : "";
}

std::string Ref(std::string_view version) {
  std::string tag = ExtractDocsTag(version);
  return tag.empty() ? "main" : tag;
}

std::string DocsURL(std::string_view version, std::string_view page) {
  return std::string(kDocsBaseURL) + "/" + Ref(version) + "/" + std::string(page);
}

std::string RawURL(std::string_view version, std::string_view file) {
  return std::string(kRawBaseURL) + "/" + Ref(version) + "/" + std::string(file);
}

}  // namespace mivo::buildinfo
