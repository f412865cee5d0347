/*
 * Draws hint labels and the hint search field through native overlay calls, sending as little as
 * the remembered last drawing allows. A draw first tries a match-only update, then a difference
 * keyed by hint position, and finally sends every hint. After each successful draw the hints,
 * input and style are remembered together under state_mu_, and clearing forgets them so that the
 * next draw is full. Label and style strings come from caches, so draw_mu_ is held from fetching
 * them until the native call returns. The search field keeps no such memory and is sent whole each
 * time.
 */
#include "internal/adapter/overlay/render/hints/hints.hpp"

#include <chrono>
#include <unordered_map>
#include <utility>

#include "internal/ports/text.hpp"

namespace mivo::render::hints {
namespace {

using overlayutil::Native;
using overlayutil::NativeString;

// Packs x into the upper and y into the lower 32 bits. The unsigned cast stops a negative y from
// spreading its sign over x: (1, -1) gives 0x00000001FFFFFFFF, whereas a sign-extended y would
// flip all the upper bits.
std::int64_t Key(geom::Point p) {
  return (static_cast<std::int64_t>(p.x) << 32) ^ static_cast<std::uint32_t>(p.y);
}

overlayutil::RecordPool<HintRecord>& Pool() { return overlayutil::RecordPool<HintRecord>::Shared(); }

// 1 top, 2 centre, 3 bottom (also for an empty placement); 0 refused.
int32_t PlacementCode(const std::string& placement) {
  if (placement.empty() || placement == "bottom") return 3;
  if (placement == "top") return 1;
  if (placement == "center") return 2;
  // Zero is kept out of the drawable codes so that DrawHintsWithStyle can refuse the placement
  // before it changes anything.
  return 0;
}

// The label is passed on as the caller fetched it from the cache, so callers hold draw_mu_ from
// that fetch until the native call has returned. The matched value is the length of the typed
// prefix, for example 2 for "AB".
HintRecord Record(const Hint& hint, const char* label, int32_t matched) {
  return {label, {static_cast<double>(hint.position.x), static_cast<double>(hint.position.y)},
          {static_cast<double>(hint.size.x), static_cast<double>(hint.size.y)}, matched};
}

// Same length, and every new hint finds a previous one at its position with
// the same label and size.
bool StructurallyEqual(const std::vector<Hint>& next, const std::vector<Hint>& previous) {
  if (next.size() != previous.size()) return false;
  // Compares pairwise first, which settles the common case of an unchanged order without building
  // a map. Typed prefixes are left out on purpose: a difference in them alone must still count as
  // equal, so that the match-only update can handle it.
  std::size_t i = 0;
  for (; i < next.size(); ++i) {
    const Hint& a = next[i];
    const Hint& b = previous[i];
    if (a.position != b.position || a.label != b.label || a.size != b.size) break;
  }
  if (i == next.size()) return true;
  // Reached only when the order or a hint differs. Hints that share a position take one entry,
  // which holds the last of them.
  std::unordered_map<std::int64_t, const Hint*> by_position;
  by_position.reserve(previous.size());
  for (const Hint& h : previous) by_position[Key(h.position)] = &h;
  for (const Hint& h : next) {
    auto it = by_position.find(Key(h.position));
    if (it == by_position.end() || it->second->label != h.label || it->second->size != h.size) return false;
  }
  return true;
}

}  // namespace

// Flattens the configuration into plain values, resolving font and colours for the theme. The
// integer casts drop fractions, so 12.9 becomes 12.
StyleMode BuildStyle(const config::ThemeProvider* theme, const config::HintsConfig& hints) {
  const auto& ui = hints.ui;
  const auto& boundary = hints.boundary_highlight;
  StyleMode s;
  s.font_size = static_cast<int>(ui.font_size);
  s.font_family = ports::ResolveFont(ui.font_family);
  s.border_radius = static_cast<int>(ui.border_radius);
  s.padding_x = static_cast<int>(ui.padding_x);
  s.padding_y = static_cast<int>(ui.padding_y);
  s.border_width = static_cast<int>(ui.border_width);
  // Copied unchecked; an unsupported value is refused only when hints are drawn.
  s.placement = ui.placement;
  s.background_color = ui.background_color.ForTheme(theme, "#F2EEF2FF", "#F20A1338");
  s.text_color = ui.text_color.ForTheme(theme, "#17327A", "#E8EEFF");
  s.matched_text_color = ui.matched_text_color.ForTheme(theme, "#0B2377", "#8FA2F0");
  s.border_color = ui.border_color.ForTheme(theme, "#465FBC", "#6E82D6");
  s.boundary_highlight_enabled = boundary.enabled;
  s.boundary_border_width = static_cast<int>(boundary.border_width);
  s.boundary_border_radius = static_cast<int>(boundary.border_radius);
  // Both boundary colours reuse the RGB of the hint border with a leading alpha byte: 0x1A is
  // about 10% for the fill and 0x73 about 45% for the outline.
  s.boundary_background_color = boundary.background_color.ForTheme(theme, "#1A465FBC", "#1A8FA2F0");
  s.boundary_border_color = boundary.border_color.ForTheme(theme, "#73465FBC", "#738FA2F0");
  return s;
}

SearchInputStyle BuildSearchInputStyle(const config::ThemeProvider* theme, const config::HintsConfig& hints) {
  const auto& ui = hints.search_input_ui;
  SearchInputStyle s;
  s.font_size = static_cast<int>(ui.font_size);
  s.font_family = ports::ResolveFont(ui.font_family);
  s.border_radius = static_cast<int>(ui.border_radius);
  s.padding_x = static_cast<int>(ui.padding_x);
  s.padding_y = static_cast<int>(ui.padding_y);
  s.border_width = static_cast<int>(ui.border_width);
  s.background_color = ui.background_color.ForTheme(theme, "#F2EEF2FF", "#F20A1338");
  s.text_color = ui.text_color.ForTheme(theme, "#17327A", "#E8EEFF");
  s.border_color = ui.border_color.ForTheme(theme, "#465FBC", "#6E82D6");
  return s;
}

// The base class is initialised before the members, so the callback manager gets the logger before
// it is moved into logger_.
Overlay::Overlay(logging::LoggerPtr logger, OverlayWindow window, config::HintsConfig config)
    : WindowRenderer(window, overlayutil::CallbackManager::New(logger, "hints")),
      logger_(logging::OrDiscard(std::move(logger))),
      config_(std::move(config)) {}

config::HintsConfig Overlay::Config() {
  std::shared_lock lock(config_mu_);
  return config_;
}

// The inner block releases config_mu_ before the caches are freed, so that lock is not held during
// the cleanup.
void Overlay::SetConfig(config::HintsConfig config) {
  {
    std::unique_lock lock(config_mu_);
    config_ = std::move(config);
  }
  FreeAllCaches();
}

// Numbers come from the style passed in, strings from style_cache_. The cache lookup is not told
// which style is meant, so UseStyle must have run for the same style first, as DrawHintsWithStyle
// does. The returned record is to be used under draw_mu_.
HintStyleRecord Overlay::StyleRecord(const StyleMode& style, int32_t placement) {
  const overlayutil::CachedStyle cached = style_cache_.Get([&style](overlayutil::CachedStyle& c) {
    c.font_family = NativeString(style.font_family);
    c.bg_color = NativeString(style.background_color);
    c.text_color = NativeString(style.text_color);
    c.matched_text_color = NativeString(style.matched_text_color);
    c.border_color = NativeString(style.border_color);
    c.boundary_bg_color = NativeString(style.boundary_background_color);
    c.boundary_border_color = NativeString(style.boundary_border_color);
  });
  HintStyleRecord r{};
  r.fontSize = style.font_size;
  r.fontFamily = cached.font_family;
  r.backgroundColor = cached.bg_color;
  r.textColor = cached.text_color;
  r.matchedTextColor = cached.matched_text_color;
  r.borderColor = cached.border_color;
  r.borderRadius = style.border_radius;
  r.borderWidth = style.border_width;
  r.paddingX = style.padding_x;
  r.paddingY = style.padding_y;
  r.showArrow = 1;
  r.placement = placement;
  r.forceFlush = 0;
  r.boundaryHighlightEnabled = style.boundary_highlight_enabled ? 1 : 0;
  r.boundaryBorderWidth = style.boundary_border_width;
  r.boundaryBorderRadius = style.boundary_border_radius;
  r.boundaryBackgroundColor = cached.boundary_bg_color;
  r.boundaryBorderColor = cached.boundary_border_color;
  return r;
}

derrors::Status Overlay::DrawHintsWithStyle(const std::vector<Hint>& hints, const StyleMode& style) {
  // Comes before the placement check, so an empty list clears the window and succeeds whatever the
  // placement is.
  if (hints.empty()) {
    Clear();
    return {};
  }
  const int32_t placement = PlacementCode(style.placement);
  // Returns before the style is announced or anything is sent or remembered, so the window and the
  // remembered drawing still agree after a refusal.
  if (placement == 0) {
    placement_refusal_.Warn(logger_, style.placement, "Hint placement not drawn by the macos overlay",
                            logging::String("placement", style.placement));
    return derrors::Fail(derrors::New(derrors::kNotSupported, "hint placement is not drawn by the macos overlay"));
  }
  placement_refusal_.Reset();
  const auto start = std::chrono::steady_clock::now();

  std::string input;
  // The typed input is taken from the first hint with a non-empty prefix: prefixes "", "A", "A"
  // give "A". It stays empty when no hint has one.
  for (const Hint& h : hints) {
    if (!h.matched_prefix.empty()) {
      input = h.matched_prefix;
      break;
    }
  }
  // Must precede both drawing paths, since each of them builds its style record from cached
  // strings.
  UseStyle(style);

  bool had_previous;
  {
    // The lock covers only this look. IncrementalUpdate and Remember lock state_mu_ themselves,
    // and Remember needs it exclusively, so holding it further would deadlock.
    std::shared_lock lock(state_mu_);
    had_previous = previous_hints_ && !previous_hints_->empty();
  }
  if (had_previous) {
    if (IncrementalUpdate(hints, input, style)) {
      // Needed after a partial update too, or the next draw would be compared with an outdated
      // state.
      Remember(hints, input, style);
      logger_->Debug("Hints incremental update successful");
      return {};
    }
    logger_->Debug("Hints incremental update failed, falling back to full redraw");
  }

  std::vector<HintRecord> records = Pool().Take(hints.size());
  {
    // Held across the label lookups, the style record and the native call, because all of them
    // deal in cached strings.
    std::shared_lock draw(draw_mu_);
    int matched = 0;
    for (const Hint& h : hints) {
      records.push_back(Record(h, labels_.Get(h.label), static_cast<int32_t>(h.matched_prefix.size())));
      if (!h.matched_prefix.empty()) ++matched;
    }
    logger_->Debug("Hint match statistics", logging::Int("total_hints", static_cast<std::int64_t>(hints.size())),
                   logging::Int("matched_hints", matched));
    Native().DrawHints(window_, records.data(), static_cast<int32_t>(records.size()),
                       StyleRecord(style, placement));
  }
  // The buffer goes back to the pool only after the native call has finished reading it.
  Pool().Give(std::move(records));
  Remember(hints, input, style);
  logger_->Debug("Hints drawn successfully",
                 logging::Duration("duration", std::chrono::steady_clock::now() - start));
  return {};
}

// Copies the hints before locking, which keeps the exclusive section short. The old list is
// replaced and not modified, so an update still holding it can finish its comparison. Setting all
// three fields under one lock gives readers a matching set.
void Overlay::Remember(const std::vector<Hint>& hints, const std::string& input, const StyleMode& style) {
  auto copy = std::make_shared<const std::vector<Hint>>(hints);
  std::unique_lock lock(state_mu_);
  previous_hints_ = std::move(copy);
  previous_input_ = input;
  previous_style_ = style;
}

// Returns true when the window needs nothing more and false to ask for a full redraw. It works on
// a snapshot, so state_mu_ is not held during the comparison or the native calls.
bool Overlay::IncrementalUpdate(const std::vector<Hint>& hints, const std::string& input, const StyleMode& style) {
  std::shared_ptr<const std::vector<Hint>> previous;
  std::string previous_input;
  StyleMode previous_style;
  {
    std::shared_lock lock(state_mu_);
    previous = previous_hints_;
    previous_input = previous_input_;
    previous_style = previous_style_;
  }
  if (!previous || previous->empty()) return false;
  if (style == previous_style && StructurallyEqual(hints, *previous)) {
    // Repeating "A" sends nothing and counts as done, while repeating an empty input returns false
    // and so forces a full redraw.
    if (input == previous_input) return !input.empty();
    Native().UpdateHintMatchPrefix(window_, input.c_str());
    logger_->Debug("Incremental match update",
                   logging::Int("input_length", static_cast<std::int64_t>(input.size())));
    return true;
  }
  return StructuralUpdate(hints, *previous, input, previous_input, style, previous_style);
}

// Splits the change into hints to send and positions to remove. With hints at p1 and p2 before and
// at p2 and p3 now, and input and style unchanged, it sends p3 and removes p1. Both lists are
// non-empty here, as the callers have already dealt with empty ones.
bool Overlay::StructuralUpdate(const std::vector<Hint>& hints, const std::vector<Hint>& previous,
                               const std::string& input, const std::string& previous_input,
                               const StyleMode& style, const StyleMode& previous_style) {
  std::unordered_map<std::int64_t, const Hint*> before, after;
  before.reserve(previous.size());
  after.reserve(hints.size());
  for (const Hint& h : previous) before[Key(h.position)] = &h;
  for (const Hint& h : hints) after[Key(h.position)] = &h;

  // A changed input or style affects hints that stayed in place as well, so in that case every
  // hint is sent again.
  const bool restyle = input != previous_input || style != previous_style;
  std::vector<const Hint*> upserts;
  for (const Hint& h : hints) {
    auto it = before.find(Key(h.position));
    // A hint that only changed its size is sent again as well.
    if (it == before.end() || it->second->label != h.label || it->second->size != h.size || restyle) {
      upserts.push_back(&h);
    }
  }
  std::vector<MivoOverlayPoint> removals;
  for (const Hint& h : previous) {
    // Only the position counts here: a hint relabelled in place is sent again but not listed for
    // removal.
    if (!after.contains(Key(h.position))) {
      removals.push_back({static_cast<double>(h.position.x), static_cast<double>(h.position.y)});
    }
  }
  // Gives up only when all new hints must be sent and all old ones removed, as when p1 and p2
  // become p3 and p4. A pure restyle sends everything but removes nothing, so it stays
  // incremental.
  if (upserts.size() == hints.size() && removals.size() == previous.size()) return false;
  if (!upserts.empty() || !removals.empty()) {
    std::shared_lock draw(draw_mu_);
    std::vector<HintRecord> records;
    records.reserve(upserts.size());
    for (const Hint* h : upserts) {
      records.push_back(
          Record(*h, labels_.Get(h->label), input.empty() ? 0 : static_cast<int32_t>(h->matched_prefix.size())));
    }
    // Empty lists go over as a null pointer with a count of 0. The placement code cannot be 0
    // here, because DrawHintsWithStyle has already refused such styles.
    Native().DrawIncrementHints(window_, records.empty() ? nullptr : records.data(),
                                static_cast<int32_t>(records.size()), removals.empty() ? nullptr : removals.data(),
                                static_cast<int32_t>(removals.size()),
                                StyleRecord(style, PlacementCode(style.placement)));
  }
  logger_->Debug("Incremental structural update",
                 logging::Int("hints_added", static_cast<std::int64_t>(upserts.size())),
                 logging::Int("hints_removed", static_cast<std::int64_t>(removals.size())));
  return true;
}

// Forgetting the drawing along with clearing the window matters: otherwise the next draw would
// send only differences from hints that are gone.
void Overlay::Clear() {
  Native().ClearOverlay(window_);
  std::unique_lock lock(state_mu_);
  previous_hints_.reset();
  previous_input_.clear();
  previous_style_ = {};
}

derrors::Status Overlay::DrawSearchInput(const std::string& query, int result_count, const SearchInputFrame& frame,
                                         const SearchInputStyle& style) {
  // Owns the copied strings the two records point to, so it must live until the native call
  // returns. No cached strings are involved, which is why draw_mu_ is not taken.
  overlayutil::CallStrings strings;
  SearchInputRecord input{};
  input.query = strings.Copy(query);
  input.resultCount = result_count;
  input.position = {static_cast<double>(frame.position.x), static_cast<double>(frame.position.y)};
  input.width = frame.width;
  SearchInputStyleRecord s{};
  s.fontSize = style.font_size;
  s.fontFamily = strings.Copy(style.font_family);
  s.backgroundColor = strings.Copy(style.background_color);
  s.textColor = strings.Copy(style.text_color);
  s.borderColor = strings.Copy(style.border_color);
  s.borderRadius = style.border_radius;
  s.borderWidth = style.border_width;
  s.paddingX = style.padding_x;
  s.paddingY = style.padding_y;
  Native().DrawHintSearchInput(window_, input, s);
  return {};
}

// Leaves the remembered hints alone, so the next hint draw can still be incremental.
void Overlay::HideSearchInput() { Native().HideHintSearchInput(window_); }

}  // namespace mivo::render::hints
