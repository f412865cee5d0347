// The one way the detectors report an ended context between their stages.
#pragma once

#include <string_view>

#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::frame {

// CONTEXT_CANCELED "<detector> canceled" with the context's error as cause
// once ctx has ended, whether it was cancelled or its deadline passed; no
// error while it runs.
inline derrors::MaybeError DetectionCanceled(const ctx::Context& ctx, std::string_view detector) {
  auto err = ctx.Err();
  if (!err) return std::nullopt;
  return derrors::Error(derrors::kContextCanceled, textfmt::Sprintf("%s canceled", detector), *err);
}

}  // namespace mivo::frame
