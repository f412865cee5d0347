// What the recognition service's bare regions become: duplicates are
// suppressed by intersection over union, each survivor gets a native role
// and a clickable flag from its shape, size and confidence, and the regions
// turn into elements with source "vision". Pure computation on values.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/element/element.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::vision {

// One region found by text or rectangle recognition.
struct DetectedRegion {
  geom::Rect bounds;
  std::string label;  // the recognised text of a text region
  double score = 0;   // confidence, 0 to 1
  bool is_text = false;
};

// The role names of one native vocabulary.
struct ClassifierRoles {
  std::string button;
  std::string link;
  std::string static_text;
  std::string check_box;
  std::string image;
  std::string generic;
  std::string unknown;
};

// The roles of a vocabulary ("ax", "atspi", "uia"); null for any other.
const ClassifierRoles* ClassifierVocabulary(std::string_view vocabulary);
// The roles of a platform ("darwin", ...); the "ax" roles when the platform
// or its vocabulary is unknown.
const ClassifierRoles& ClassifierRolesFor(std::string_view platform);

// The classifier's share of the [hints.vision] settings; a value of 0 or
// less stands for the default.
struct ClassifierConfig {
  double button_min_confidence = 0.3;
  double button_min_aspect = 0.8;
  double button_max_aspect = 8;
  double button_icon_max_size = 48;  // points
  double link_min_aspect = 5;
  double link_max_height = 40;
  double link_min_width = 50;
  double image_min_size = 48;
  double checkbox_max_size = 32;
  double generic_clickable_min_confidence = 0.5;
};

// Decides a region's role and whether it is clickable. The label plays no
// part in the decision.
class RegionClassifier {
 public:
  struct Verdict {
    std::string role;
    bool clickable = false;
    bool operator==(const Verdict&) const = default;
  };

  RegionClassifier(const ClassifierConfig& config, ClassifierRoles roles);

  Verdict Classify(const DetectedRegion& region) const;
  // Whether a shape of this aspect (width / height), confidence and size
  // looks like a button.
  bool IsLikelyButton(double aspect, double confidence, double w, double h) const;

 private:
  ClassifierConfig config_;
  ClassifierRoles roles_;
};

// Overlap ratio of two rectangles, 0 to 1, rounded to two decimals.
double IntersectionOverUnion(const geom::Rect& a, const geom::Rect& b);

// Greedy suppression: the regions in descending order of confidence (equal
// scores keep their order), each dropping the later ones that overlap it by
// at least threshold (<= 0 counts as 0.5). Text and shapes suppress alike.
std::vector<DetectedRegion> MergeRegions(std::span<const DetectedRegion> regions, double threshold);

struct RegionElements {
  std::vector<element::ElementPtr> elements;  // in region order
  int skipped = 0;                            // regions that gave no element
};

// Elements of source "vision" with identifiers "vision-x0-y0-x1-y1"; a text
// label becomes the title and search text.
RegionElements ElementsFromRegions(std::span<const DetectedRegion> regions,
                                   const RegionClassifier& classifier);

}  // namespace mivo::vision
