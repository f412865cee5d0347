// What the build knows about itself: the version string, source commit and
// build date fixed when the program is built, and the documentation tag that
// documentation pages and schema addresses are pinned to.
#pragma once

#include <string>
#include <string_view>

namespace mivo::buildinfo {

// The documentation pages and the raw files (schemas) of the project; a ref
// ("v1.64.0" or "main") and a path follow, separated by "/".
inline constexpr std::string_view kDocsBaseURL = "https://github.com/zarvane/mivo/blob";
inline constexpr std::string_view kRawBaseURL = "https://raw.githubusercontent.com/zarvane/mivo";

// The version string: "v1.64.0" for a release build, what `git describe`
// said at configure time otherwise, and "dev" when neither was available.
std::string_view Version();
// The short source commit id, or "unknown".
std::string_view Commit();
// The build date as an RFC 3339 time in UTC.
std::string_view Date();

// The release tag of a clean release version ("v1.64.0", also from
// "v1.64.0-dirty"), or "" for any other version (pre-releases, development
// builds, versions without the leading "v" or without exactly three numbers).
std::string ExtractDocsTag(std::string_view version);
// ExtractDocsTag of the version, or "main" when that is empty.
std::string Ref(std::string_view version);
// The documentation address of a page ("docs/reference/cli.md") for a version.
std::string DocsURL(std::string_view version, std::string_view page);
// The raw-file address of a file of the source tree for a version.
std::string RawURL(std::string_view version, std::string_view file);

}  // namespace mivo::buildinfo
