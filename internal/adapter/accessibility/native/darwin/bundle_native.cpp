// The kind of an application bundle, read from what the bundle holds on
// disk: an Electron framework, a Chromium app-mode loader or app-mode
// property, Firefox's XUL library with its browser resources, or a WebKit
// web application (a Safari template application, or one that handles web
// addresses).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "internal/adapter/accessibility/native/darwin/ax_native.hpp"
#include "macshim/appkit/appkit.hpp"
#include "macshim/foundation/plist.hpp"

namespace {

namespace fs = std::filesystem;
using macshim::foundation::PlistValue;

// The error-code overload gives false when the path cannot be examined, for instance a denied
// directory, where the plain overload would throw. BundleType therefore treats an unreadable item
// as an absent one.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool IsDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The size test comes first because the subtraction is unsigned: with a shorter s it would wrap,
// and compare would throw for a start position past the end.
bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Calls fn with each entry of the directory until it answers true; false
// when the directory cannot be listed or nothing matched.
template <class F>
bool AnyEntry(const fs::path& dir, F&& fn) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  // When increment fails it sets the iterator to the end, so the loop stops and the answer is
  // false, as for a directory without a match.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    if (fn(it->path())) return true;
  }
  return false;
}

// Only the first registered path counts. The running applications are asked when there is none or
// it is empty; an empty result makes MivoDetectBundleType answer null.
fs::path BundlePath(const std::string& bundle_id) {
  const auto paths = macshim::appkit::ApplicationPathsForBundleId(bundle_id);
  if (!paths.empty() && !paths.front().empty()) return paths.front();
  const auto running = macshim::appkit::RunningApplicationsWithBundleId(bundle_id);
  if (!running.empty()) return running.front().bundle_path;
  return {};
}

bool HasAppModeLoader(const fs::path& frameworks) {
  return AnyEntry(frameworks, [](const fs::path& entry) {
    return EndsWith(entry.filename().string(), ".framework") && Exists(entry / "Helpers" / "app_mode_loader");
  });
}

// Looks at two depths: a framework directly in the bundle, then one inside an application nested
// under Contents/Support. A bundle without either directory simply gives false, since AnyEntry
// cannot list it.
bool IsChromiumShell(const fs::path& bundle) {
  if (HasAppModeLoader(bundle / "Contents" / "Frameworks")) return true;
  return AnyEntry(bundle / "Contents" / "Support", [](const fs::path& entry) {
    return EndsWith(entry.filename().string(), ".app") && HasAppModeLoader(entry / "Contents" / "Frameworks");
  });
}

bool HandlesWebAddresses(const PlistValue::Dictionary& info) {
  auto types = info.find("CFBundleURLTypes");
  const auto* list = types == info.end() ? nullptr : types->second.As<PlistValue::Array>();
  if (!list) return false;
  for (const PlistValue& type : *list) {
    const auto* dict = type.As<PlistValue::Dictionary>();
    // The default-made iterator is only a placeholder for an entry that is no dictionary; the next
    // line tests dict first, so it is never compared.
    auto schemes = dict ? dict->find("CFBundleURLSchemes") : PlistValue::Dictionary::const_iterator{};
    const auto* names = dict && schemes != dict->end() ? schemes->second.As<PlistValue::Array>() : nullptr;
    if (!names) continue;
    for (const PlistValue& name : *names) {
      const std::string* s = name.As<std::string>();
      if (!s) continue;
      std::string lower = *s;
      // Folds ASCII letters only, independent of the locale. "HTTPS" becomes "https" and matches;
      // "httpx" does not, as the whole name is compared.
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (lower == "http" || lower == "https") return true;
    }
  }
  return false;
}

// The first match wins, so the order matters: a bundle with the XUL library and browser directory
// that also declares "https" is "firefox", not "webkit". The Firefox test needs only files, so it
// still runs when Info.plist cannot be read.
const char* BundleType(const fs::path& bundle) {
  const fs::path contents = bundle / "Contents";
  if (Exists(contents / "Frameworks" / "Electron Framework.framework")) return "electron";
  if (IsChromiumShell(bundle)) return "chromium";
  const auto info = macshim::foundation::DictionaryWithContentsOfFile((contents / "Info.plist").string());
  if (info) {
    for (const auto& [key, value] : *info) {
      if (key.starts_with("CrAppMode")) return "chromium";
    }
  }
  if (Exists(contents / "MacOS" / "XUL") && IsDirectory(contents / "Resources" / "browser")) return "firefox";
  if (!info) return nullptr;
  if (auto it = info->find("LSTemplateApplication"); it != info->end()) {
    // A false value, or one that is not a boolean, decides nothing and leaves the answer to the
    // web address test.
    if (const bool* b = it->second.As<bool>(); b && *b) return "webkit";
  }
  if (HandlesWebAddresses(*info)) return "webkit";
  return nullptr;
}

}  // namespace

extern "C" char* MivoDetectBundleType(const char* bundle_id) {
  if (!bundle_id) return nullptr;
  const fs::path bundle = BundlePath(bundle_id);
  if (bundle.empty()) return nullptr;
  const char* type = BundleType(bundle);
  return type ? MivoCFStringToCString(type) : nullptr;
}
