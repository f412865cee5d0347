/*
 * Passes the effective configuration, the warnings and the shared written configuration on to
 * config::ValidateWithWarnings and returns its result unchanged.
 */
#include "internal/config/loader/validation.hpp"

#include "internal/config/validate.hpp"

namespace mivo::loader {

derrors::MaybeError ValidateLoaded(const config::Config& effective, config::Warnings* warnings,
                                   std::shared_ptr<const config::Config> written) {
  return config::ValidateWithWarnings(&effective, warnings, config::WrittenConfig{std::move(written)});
}

}  // namespace mivo::loader
