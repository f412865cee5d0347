/*
 * Turns a key name into canonical form, posts it to the focused application through the native
 * call, and maps that call's integer result to a status.
 */
#include "internal/adapter/keyfeed/keyfeed.hpp"

#include <optional>

#include "internal/adapter/keyfeed/keyfeed_native.hpp"
#include "internal/strutil/strutil.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"

namespace mivo::keyfeed {

derrors::Result<std::string> NormalizeKeyForFeed(std::string_view key) {
  const std::string_view trimmed = strutil::TrimSpace(key);
  // Read from the trimmed input, before canonicalization: " A " counts as a capital, "Ctrl+A" does
  // not, being longer than one character.
  const bool capital = trimmed.size() == 1 && strutil::IsASCIIUpper(trimmed[0]);
  std::string canonical = keyvocab::CanonicalHotkeyForPlatform(trimmed);
  if (canonical.empty()) return derrors::Fail(derrors::New(derrors::kInvalidInput, "key is required"));
  // A canonical form that already contains a plus is returned unchanged, so no second modifier is
  // prepended.
  if (capital && canonical.find('+') == std::string::npos) return "Shift+" + canonical;
  return canonical;
}

Adapter::Adapter(logging::LoggerPtr logger) : logger_(logging::OrDiscard(std::move(logger))->Named("keyfeed")) {}

std::shared_ptr<Adapter> NewAdapter(logging::LoggerPtr logger) { return std::make_shared<Adapter>(std::move(logger)); }

derrors::Status Adapter::Feed(const ctx::Context& c, const std::string& key) {
  // Cancellation is checked only here; the native call receives no context, so a later cancel does
  // not stop the post.
  if (c.Done()) return derrors::Fail(derrors::Error(derrors::kContextCanceled, "operation canceled", c.Err()));
  auto normalized = NormalizeKeyForFeed(key);
  if (!normalized) return derrors::Fail(normalized.error());
  logger_->Debug("Feeding key to focused application", logging::String("key", *normalized));
  std::optional<std::string> hotkey = ports::HotkeySource(c);
  // Unlike the key, a lone capital here gains no Shift prefix.
  if (hotkey) *hotkey = keyvocab::CanonicalHotkeyForPlatform(strutil::TrimSpace(*hotkey));
  // Null means the context named no hotkey.
  const int result = MivoPostKeyFeedForHotkey(normalized->c_str(), hotkey ? hotkey->c_str() : nullptr);
  if (result == 1) return {};
  if (result == 0) return derrors::Failf(derrors::kInvalidInput, "unsupported key %q", *normalized);
  return derrors::Fail(
      derrors::New(derrors::kAccessibilityFailed, "failed to post key event: check accessibility permissions"));
}

}  // namespace mivo::keyfeed
