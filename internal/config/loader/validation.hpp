// The seam between the load pipeline and the configuration's validation.
#pragma once

#include <memory>

#include "internal/config/config.hpp"
#include "internal/config/warnings.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::loader {

// Every validation rule in its fixed order over the effective configuration;
// the first failure wins. Rules may add warnings.
derrors::MaybeError ValidateLoaded(const config::Config& effective, config::Warnings* warnings,
                                   std::shared_ptr<const config::Config> written);

}  // namespace mivo::loader
