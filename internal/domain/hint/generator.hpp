// The hint label generator: orders elements by reading position and gives
// each a label from the hint characters, none a prefix of another.
#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/element/element.hpp"
#include "internal/domain/hint/hint.hpp"
#include "internal/domain/hint/labels.hpp"

namespace mivo::hint {

// What the hint service needs of a generator.
class Generator {
 public:
  virtual ~Generator() = default;
  // Hints for the first MaxHints() elements in reading order (top to bottom,
  // then left to right); the caller's list keeps its order.
  virtual Result<std::vector<HintPtr>> Generate(const ctx::Context& context,
                                                std::span<const element::ElementPtr> elements) = 0;
  virtual hint::LabelDirection LabelDirection() const = 0;
  virtual std::size_t MaxHints() const = 0;
};

// A generator over a set of hint characters, sharing the process-wide label
// cache. Safe for concurrent Generate calls; settings changed meanwhile take
// effect for later calls.
class AlphabetGenerator : public Generator {
 public:
  // Uses the given cache instead of the shared one (tests).
  explicit AlphabetGenerator(LabelCache* cache = nullptr);

  // Installs new characters (upper-cased, repeats dropped; at least two must
  // remain) and a direction. A refusal leaves the generator unchanged.
  Status Update(std::string_view characters, hint::LabelDirection direction);
  void UpdateLabelDirection(hint::LabelDirection direction);
  void UpdateLabelAlternation(LabelAlternation alternation);

  Result<std::vector<HintPtr>> Generate(const ctx::Context& context,
                                        std::span<const element::ElementPtr> elements) override;
  hint::LabelDirection LabelDirection() const override;
  std::size_t MaxHints() const override;
  std::string UppercaseChars() const;

 private:
  LabelCache* cache_;
  mutable std::mutex mu_;
  std::string uppercase_chars_;
  std::vector<std::string> chars_;
  std::size_t max_hints_ = 0;
  hint::LabelDirection label_direction_ = hint::LabelDirection::kNormal;
  LabelAlternation label_alternation_ = LabelAlternation::kNone;
};

// A new generator with the characters and direction.
Result<std::unique_ptr<AlphabetGenerator>> NewAlphabetGenerator(std::string_view characters,
                                                                LabelDirection direction);

}  // namespace mivo::hint
