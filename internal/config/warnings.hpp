// The collector of harmless findings during validation. Validators take a
// pointer that may be null: a missing collector simply receives nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/textfmt/textfmt.hpp"

namespace mivo::config {

class Warnings {
 public:
  template <class... A>
  void Addf(std::string_view format, const A&... args) {
    messages_.push_back(textfmt::Sprintf(format, args...));
  }
  // The messages sorted in ascending byte order; the collector is unchanged.
  std::vector<std::string> Messages() const;

 private:
  std::vector<std::string> messages_;
};

// Addf on a collector that may be null.
template <class... A>
void AddWarning(Warnings* warnings, std::string_view format, const A&... args) {
  if (warnings != nullptr) warnings->Addf(format, args...);
}

}  // namespace mivo::config
