// The load pipeline: find, decode over the platform defaults, merge the
// hotkey tables, lay the override file over it, snapshot the written
// configuration, derive, collect warnings and inert words, validate.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <span>

#include "internal/config/loader/fsutil.hpp"
#include "internal/config/loader/inert.hpp"
#include "internal/config/loader/internal.hpp"
#include "internal/config/loader/service.hpp"
#include "internal/config/loader/setfield.hpp"
#include "internal/config/loader/validation.hpp"
#include "internal/config/modesections.hpp"
#include "internal/config/tomldecode.hpp"
#include "internal/config/tomlvalue.hpp"

namespace mivo::loader {
namespace {

using config::Config;

bool ReadsHotkeyTable(const std::vector<std::string>& parts) {
  if (parts.empty()) return false;
  if (parts[0] == "hotkeys") return true;
  if (parts.size() >= 3 && parts[0] == "modes" && parts[2] == "hotkeys") return true;
  if (parts.size() >= 2 && parts[1] == "hotkeys") {
    return config::FindModeSection(parts[0]) != nullptr;
  }
  return false;
}

struct PartsLess {
  bool operator()(std::span<const std::string> a, std::span<const std::string> b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }
};

void WarnUnknownKeys(const std::vector<config::UnknownKey>& unknown, config::Warnings& warnings) {
  // Only the outermost unknown table is reported: a key below one already
  // reported is found by looking its shorter prefixes up.
  std::set<std::span<const std::string>, PartsLess> reported;
  for (const config::UnknownKey& key : unknown) {
    if (ReadsHotkeyTable(key.parts)) continue;
    const std::span<const std::string> parts(key.parts);
    bool below = false;
    for (std::size_t n = 1; n < parts.size() && !below; ++n) below = reported.contains(parts.first(n));
    if (below) continue;
    reported.insert(parts);
    warnings.Addf("%s: not a Mivo option, so it does nothing", key.Dotted());
  }
}

// The defaults in place of a refused file, which the result keeps naming.
LoadResult Refuse(LoadResult result, derrors::Error err) {
  result.validation_error = std::move(err);
  result.config = std::make_shared<const Config>(config::DefaultConfig());
  result.written = std::make_shared<const Config>(config::DefaultConfigForDecoding());
  result.warnings.clear();
  result.inert.clear();
  return result;
}

derrors::Error ParseFailure(const derrors::Error& cause, std::string_view operation) {
  return *derrors::WrapConfigFailed(cause, operation);
}

// The file as a raw table, read fresh.
derrors::Result<toml::table> ReadTable(const std::string& path) {
  auto text = ReadFileIfExists(path);
  if (!text) return derrors::Fail(text.error());
  if (!text->has_value()) {
    return derrors::Fail(derrors::Error::Plain(textfmt::Sprintf("open %s: %s", path, std::strerror(ENOENT))));
  }
  return config::ParseTOML(**text, path);
}

bool IsUsableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The primary modifier of the override file laid over the main file's.
derrors::MaybeError LayerOverridePrimaryModifier(const toml::table& override_table,
                                                 config::PrimaryModifierConfig& primary) {
  const toml::node* general = override_table.get("general");
  if (general == nullptr) return std::nullopt;
  const auto* table = general->as_table();
  if (table == nullptr) {
    return derrors::Newf(derrors::kInvalidConfig, "general must be a table, got %s", config::TOMLTypeName(*general));
  }
  const toml::node* node = table->get("primary_modifier");
  if (node == nullptr) return std::nullopt;
  config::PrimaryModifierConfig layered = primary;
  if (auto decoded = config::DecodePerPlatform(*node, layered); !decoded) {
    return derrors::Newf(derrors::kInvalidConfig, "general.primary_modifier: %s", decoded.error().Message());
  }
  primary = layered;
  return std::nullopt;
}

}  // namespace

std::string Service::FindConfigFile() const { return loader::FindConfigFile(logger_); }

LoadResult Service::LoadWithValidation(const std::string& given_path) const {
  LoadResult result;
  auto use_defaults = [&] {
    result.config = std::make_shared<const Config>(config::DefaultConfig());
    result.written = std::make_shared<const Config>(config::DefaultConfigForDecoding());
    return result;
  };

  // 1. Base: the platform defaults with the service's global bindings.
  Config cfg = config::PlatformDefaultConfig();
  if (defaults_ != nullptr) {
    for (const auto& [key, steps] : defaults_->hotkeys.bindings) cfg.hotkeys.bindings[key] = steps;
  }
  result.config_path = given_path;

  // 2. Locate.
  if (result.config_path.empty()) result.config_path = FindConfigFile();
  if (result.config_path.empty()) {
    logger_->Info("No config file specified or found, using default configuration");
    return use_defaults();
  }
  struct stat st;
  if (::stat(result.config_path.c_str(), &st) != 0 && errno == ENOENT) {
    if (!given_path.empty()) {
      use_defaults();
      result.validation_error = derrors::WrapConfigFailed(
          derrors::Error::Plain(textfmt::Sprintf("stat %s: %s", result.config_path, std::strerror(ENOENT))),
          "config file not found");
      return result;
    }
    logger_->Info("Config file not found, using default configuration");
    result.config_path.clear();
    return use_defaults();
  }

  // Whatever the file holds, its load ends in a result: an exception (a
  // file that asks for more memory than there is) refuses the file like any
  // other fault and never reaches the daemon that reloads it.
  const std::string path = result.config_path;
  try {
    return LoadFile(std::move(result), std::move(cfg));
  } catch (const std::exception& e) {
    result = LoadResult{};
    result.config_path = path;
    return Refuse(std::move(result), ParseFailure(derrors::Error::Plain(e.what()), "load config file"));
  }
}

LoadResult Service::LoadFile(LoadResult result, Config cfg) const {
  auto refuse = [&](derrors::Error err) { return Refuse(std::move(result), std::move(err)); };

  // 3. Decode: the raw table, then the typed record over the base.
  auto raw = ReadTable(result.config_path);
  if (!raw) return refuse(ParseFailure(raw.error(), "parse config file"));
  auto unknown = config::DecodeTable(*raw, Config::Descriptor(), &cfg);
  if (!unknown) return refuse(ParseFailure(unknown.error(), "parse config file"));

  // 4. Keys no option takes.
  config::Warnings warnings;
  WarnUnknownKeys(*unknown, warnings);

  // 5. The override file's primary modifier, so that every hotkey merge
  // normalises with the final one.
  const std::string override_path = OverridePath(result.config_path);
  const bool has_override = IsUsableFile(override_path);
  std::optional<toml::table> override_table;
  if (has_override) {
    const std::string operation = "parse of override file " + override_path;
    auto table = ReadTable(override_path);
    if (!table) return refuse(ParseFailure(table.error(), operation));
    if (auto err = LayerOverridePrimaryModifier(*table, cfg.general.primary_modifier)) {
      return refuse(ParseFailure(*err, operation));
    }
    override_table = std::move(*table);
  }

  // 6-8. Hotkey tables of the main file.
  if (auto merged = ApplyGlobalHotkeys(cfg, *raw, &warnings); !merged) return refuse(merged.error());
  if (auto merged = ApplyModeHotkeys(cfg, *raw, &warnings); !merged) return refuse(merged.error());
  if (auto err = ValidateNestedHotkeys(*raw, cfg.general.primary_modifier)) return refuse(*err);

  // 9. The override file over the result. Decoding a modes.<name> table
  // replaces that mode's entry, whose bindings are not part of the file.
  if (override_table) {
    logger_->Debug("Loading config overrides", logging::String("path", override_path));
    std::map<std::string, config::HotkeyMap> bindings;
    std::set<std::string> settled;
    for (const auto& [name, mode] : cfg.modes) {
      bindings[name] = mode.hotkeys;
      settled.insert(name);
    }
    auto decoded = config::DecodeTable(*override_table, Config::Descriptor(), &cfg);
    if (!decoded) return refuse(ParseFailure(decoded.error(), "parse of override file " + override_path));
    for (auto& [name, mode] : cfg.modes) {
      if (auto it = bindings.find(name); it != bindings.end()) mode.hotkeys = it->second;
    }
    // Only a mode the override file adds gets the default Escape binding.
    if (auto merged = ApplyCustomModeHotkeys(cfg, *override_table, &warnings, settled); !merged) {
      return refuse(merged.error());
    }
  }

  // 10. The written snapshot, then the derivation.
  auto written = DeepCopyConfig(cfg);
  if (!written) {
    return refuse(derrors::Wrap(written.error(), derrors::kSerializationFailed, "snapshot the written configuration"));
  }
  loader::ResolveDerived(cfg);

  // 11-12. Written keys and the words inert here.
  const config::Written keys = WrittenConfiguration(*raw, has_override ? override_path : std::string());
  result.inert = WarnInertWords(&warnings, keys, parity::kDarwin);
  if (backend_inert_) {
    for (parity::Word& w : WarnBackendInert(&warnings, backend_inert_(cfg, keys).Words())) {
      result.inert.push_back(std::move(w));
    }
  }

  // 13. Validation.
  auto written_cfg = std::make_shared<const Config>(std::move(*written));
  if (auto err = ValidateLoaded(cfg, &warnings, written_cfg)) {
    return refuse(*derrors::WrapConfigFailed(*err, "validate configuration"));
  }

  // 14. The result.
  result.config = std::make_shared<const Config>(std::move(cfg));
  result.written = std::move(written_cfg);
  result.warnings = warnings.Messages();
  for (const std::string& w : result.warnings) logger_->Warn("Configuration warning", logging::String("warning", w));
  logger_->Debug("Configuration loaded", logging::String("path", result.config_path));
  return result;
}

LoadResult LoadWithValidation(const std::string& path) {
  return Service::New(nullptr, "")->LoadWithValidation(path);
}

}  // namespace mivo::loader
