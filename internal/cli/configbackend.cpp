// The configuration backend of this build: the configuration loader and the
// schema package, as the local configuration commands use them.
#include "internal/cli/configbackend.hpp"
#include "internal/config/loader/loader.hpp"
#include "internal/config/loader/setfield.hpp"
#include "internal/configschema/configschema.hpp"

namespace mivo::cli {
namespace {

// Forwards each call of the backend interface to the loader or schema package and hands back the
// answer as it came. Only a load is reshaped, from the loader's own result into the LoadResult the
// commands read. The class holds no state, so one shared const instance can serve all callers.
class LoaderBackend final : public ConfigBackend {
 public:
  derrors::Result<std::string> DefaultConfigPath() const override { return loader::DefaultConfigPath(); }

  std::string FindConfigFile() const override { return loader::FindConfigFile(); }

  LoadResult LoadWithValidation(const std::string& path) const override {
    config::LoadResult loaded = loader::LoadWithValidation(path);
    LoadResult out{loaded.validation_error, loaded.config_path, loaded.warnings, {}, {}};
    // A load may come back without a configuration; the roles then stay the empty list set above.
    if (loaded.config) out.clickable_roles = loaded.config->hints.clickable_roles;
    for (const auto& word : loaded.inert) out.inert.push_back({word.Written(), word.note});
    return out;
  }

  derrors::Status WriteDefaultConfig(const std::string& path, bool force, const std::string& url) const override {
    return loader::WriteDefaultConfig(path, force, url);
  }

  derrors::MaybeError ValidateConfigSetField(std::string_view key, std::string_view value) const override {
    return loader::ValidateConfigSetField(key, value);
  }

  std::string ConfigFieldType(std::string_view key) const override { return loader::ConfigFieldType(key); }

  derrors::Result<std::string> RenderSchema() const override { return configschema::Render(); }

  std::string SchemaURL(std::string_view version) const override { return configschema::URL(version); }
};

}  // namespace

std::shared_ptr<const ConfigBackend> DefaultConfigBackend() {
  // Built on the first call and kept until the program ends; later calls return another owner of
  // the same object.
  static const auto backend = std::make_shared<const LoaderBackend>();
  return backend;
}

}  // namespace mivo::cli
