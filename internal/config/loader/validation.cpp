#include "internal/config/loader/validation.hpp"

namespace mivo::loader {

derrors::MaybeError ValidateLoaded(const config::Config&, config::Warnings*, const config::Config&) {
  // The validation driver of the configuration package is wired here once
  // it is part of mivo_config.
  return std::nullopt;
}

}  // namespace mivo::loader
