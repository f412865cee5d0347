/*
 * Holds the role table and resolves configured entries into one platform's native role names. The
 * table and its indexes live in a single object built on first use and only read afterwards, so
 * the views and row pointers handed out stay valid. ResolveRoles trims each entry, ResolveOne
 * classifies it through the lookups, and the outcome is either native names or a diagnostic. The
 * diagnostics become text only when a caller asks for messages.
 */
#include "internal/domain/element/roles.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "internal/textfmt/textfmt.hpp"

namespace mivo::element {
namespace {

// Row order carries meaning, because several native names occur in more than one row and the
// reverse lookup keeps the first. For example, "combo box" means popup_button, "toggle button"
// means button rather than switch, "entry" means text_field, and AXRow means row rather than
// list_item. Moving a row can therefore change the suggestions.
std::vector<RoleMapping> BuildTable() {
  return {
      {"button", {"AXButton"}, false, {"push button", "button", "toggle button"}, {"Button", "SplitButton"}},
      {"menu_button", {"AXMenuButton"}, false, {"push button menu"}, {}},
      {"popup_button", {"AXPopUpButton"}, false, {"combo box"}, {"ComboBox"}},
      {"combo_box", {"AXComboBox"}, false, {"combo box"}, {"ComboBox"}},
      {"link", {"AXLink"}, false, {"link"}, {"Hyperlink"}},
      {"checkbox", {"AXCheckBox"}, false, {"check box", "check menu item"}, {"CheckBox"}},
      {"radio", {"AXRadioButton"}, false, {"radio button", "radio menu item"}, {"RadioButton"}},
      {"switch", {"AXSwitch"}, true, {"switch", "toggle button"}, {}},
      {"disclosure", {"AXDisclosureTriangle"}, false, {}, {}},
      {"text_field", {"AXTextField"}, false, {"entry", "password text"}, {"Edit"}},
      {"text_area", {"AXTextArea"}, false, {"entry"}, {"Edit"}},
      {"search_field", {"AXSearchField"}, true, {"entry"}, {"Edit"}},
      {"slider", {"AXSlider"}, false, {"slider"}, {"Slider"}},
      {"stepper", {"AXIncrementor"}, false, {"spin button"}, {"Spinner"}},
      {"tab", {"AXTabButton"}, true, {"page tab"}, {"TabItem"}},
      {"menu_item", {"AXMenuItem"}, false, {"menu item"}, {"MenuItem"}},
      {"menubar_item", {"AXMenuBarItem"}, false, {}, {}},
      {"dock_item", {"AXDockItem"}, false, {}, {}},
      {"cell", {"AXCell"}, false, {"table cell"}, {"DataItem"}},
      {"row", {"AXRow"}, false, {"table row"}, {"TreeItem"}},
      {"list_item", {"AXRow"}, false, {"list item"}, {"ListItem"}},
      {"image", {"AXImage"}, false, {"image", "icon"}, {"Image"}},
      {"static_text", {"AXStaticText"}, false, {"static", "label", "text"}, {"Text"}},
      {"heading", {"AXHeading"}, false, {"heading"}, {}},
      {"color_well", {"AXColorWell"}, false, {"color chooser"}, {}},
      {"toolbar_button", {"AXToolbarButton"}, true, {}, {}},
  };
}

// The lookups derived from the table, built together on first use.
struct Tables {
  // Declared first so that it is filled before the constructor body indexes it. The map below
  // stores pointers to these rows, so the vector must not grow or be reordered after that.
  std::vector<RoleMapping> rows = BuildTable();
  std::unordered_map<std::string_view, const RoleMapping*> by_semantic;
  std::unordered_set<std::string_view> ax_subroles;
  // ax, atspi, uia
  std::array<std::unordered_map<std::string_view, std::string_view>, 3> semantic_by_native;

  Tables() {
    for (const RoleMapping& row : rows) {
      by_semantic.emplace(row.semantic, &row);
      if (row.ax_is_subrole) ax_subroles.insert(row.ax.begin(), row.ax.end());
      for (const auto* list : {&row.ax, &row.atspi, &row.uia}) {
        // The slots must agree with the numbers VocabularyIndex returns: 0 for ax, 1 for atspi, 2
        // for uia.
        auto& index = semantic_by_native[list == &row.ax ? 0 : list == &row.atspi ? 1 : 2];
        for (std::string_view name : *list) index.emplace(name, row.semantic);  // first row wins
      }
    }
  }
};

const Tables& T() {
  // A function-local static is initialised once even when several threads make the first call
  // together.
  static const Tables tables;
  return tables;
}

// The result is used as an array index, so a caller must rule out -1 first.
int VocabularyIndex(std::string_view vocabulary) {
  if (vocabulary == kVocabularyAX) return 0;
  if (vocabulary == kVocabularyATSPI) return 1;
  if (vocabulary == kVocabularyUIA) return 2;
  return -1;
}

// Narrows the view from both ends without copying, so the result points into the caller's string.
// Only ASCII blanks are removed, and an all-blank input gives an empty view.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Expects a trimmed entry and tries three readings in order: "vocabulary:name", a semantic role,
// then an unknown word. The result carries either native names or a diagnostic, not both.
ResolvedRoleEntry ResolveOne(std::string_view entry, std::string_view platform,
                             std::string_view vocabulary) {
  ResolvedRoleEntry out;
  out.entry = std::string(entry);
  const auto diagnose = [&](RoleDiagnosticKind kind, std::string suggestion = {}) {
    out.diagnostic = RoleDiagnostic{out.entry, kind, std::move(suggestion), std::string(platform)};
  };

  // Only the first colon splits, so a later one stays in the name. For Linux, "atspi:push button"
  // yields "push button", "uia:Button" is not applicable, and "atspi:" counts as an unknown
  // vocabulary because its name is empty.
  if (const auto colon = entry.find(':'); colon != std::string_view::npos) {
    const std::string_view vocab = Trim(entry.substr(0, colon));
    const std::string_view name = Trim(entry.substr(colon + 1));
    out.vocabulary = std::string(vocab);
    if (VocabularyIndex(vocab) < 0 || name.empty()) {
      diagnose(RoleDiagnosticKind::kRoleUnknownVocabulary);
    } else if (!vocabulary.empty() && vocab == vocabulary) {
      // The name is taken as written and is not looked up in the table, so a native role that no
      // row lists can still be used.
      out.native.emplace_back(name);
    } else {
      diagnose(RoleDiagnosticKind::kRoleNotApplicable);
    }
    return out;
  }

  if (const RoleMapping* row = RoleBySemantic(entry)) {
    out.semantic = std::string(entry);
    for (std::string_view name : row->Names(vocabulary)) out.native.emplace_back(name);
    // Happens when the row lists nothing for this vocabulary, as with dock_item on Linux, and for
    // every semantic role when the platform is unknown.
    if (out.native.empty()) diagnose(RoleDiagnosticKind::kRoleNoEquivalent);
    return out;
  }

  // A native name written without its prefix is answered with the semantic role to use: "AXButton"
  // suggests "button". All three vocabularies are searched whatever the platform, and a word found
  // in none leaves the suggestion empty.
  std::string suggestion;
  for (std::string_view vocab : {kVocabularyAX, kVocabularyATSPI, kVocabularyUIA}) {
    if (const std::string_view hit = SemanticByNative(vocab, entry); !hit.empty()) {
      suggestion = std::string(hit);
      break;
    }
  }
  diagnose(RoleDiagnosticKind::kRoleUnknown, std::move(suggestion));
  return out;
}

}  // namespace

const std::vector<std::string_view>& RoleMapping::Names(std::string_view vocabulary) const {
  // Static, so that the reference returned for an unknown vocabulary outlives the call.
  static const std::vector<std::string_view> kNone;
  switch (VocabularyIndex(vocabulary)) {
    case 0: return ax;
    case 1: return atspi;
    case 2: return uia;
    default: return kNone;
  }
}

const std::vector<RoleMapping>& RoleMappings() { return T().rows; }

std::string_view PlatformVocabulary(std::string_view platform) {
  if (platform == "darwin") return kVocabularyAX;
  if (platform == "linux") return kVocabularyATSPI;
  if (platform == "windows") return kVocabularyUIA;
  return {};
}

bool IsAXSubrole(std::string_view name) { return T().ax_subroles.contains(name); }

const RoleMapping* RoleBySemantic(std::string_view semantic) {
  const auto it = T().by_semantic.find(semantic);
  return it == T().by_semantic.end() ? nullptr : it->second;
}

std::string_view SemanticByNative(std::string_view vocabulary, std::string_view native) {
  const int index = VocabularyIndex(vocabulary);
  // Without this test, -1 would index outside the array. Callers see the same empty view for an
  // unknown vocabulary and an unlisted name.
  if (index < 0) return {};
  const auto& map = T().semantic_by_native[index];
  const auto it = map.find(native);
  return it == map.end() ? std::string_view{} : it->second;
}

std::string RoleDiagnostic::Message() const {
  switch (kind) {
    case RoleDiagnosticKind::kRoleUnknown:
      if (!suggestion.empty()) return textfmt::Sprintf("unknown role %q: use %q", entry, suggestion);
      return textfmt::Sprintf("unknown role %q", entry);
    case RoleDiagnosticKind::kRoleUnknownVocabulary:
      return textfmt::Sprintf(
          "unknown role vocabulary in %q: expected a semantic role or one of %q, %q, %q", entry,
          kVocabularyAX, kVocabularyATSPI, kVocabularyUIA);
    case RoleDiagnosticKind::kRoleNotApplicable:
      return textfmt::Sprintf("%q does not apply on %s and is ignored", entry, goos);
    case RoleDiagnosticKind::kRoleNoEquivalent:
      return textfmt::Sprintf("%q has no equivalent on %s and is ignored", entry, goos);
  }
  // Reached only by a kind cast from a number outside the enum.
  return textfmt::Sprintf("invalid role %q", entry);
}

// Fatal() and Ignorable() split the four kinds between them, so each diagnostic shows up in this
// list or in IgnoredMessages(), in entry order.
std::vector<std::string> RoleResolution::FatalMessages() const {
  std::vector<std::string> out;
  for (const RoleDiagnostic& d : diagnostics) {
    if (d.Fatal()) out.push_back(d.Message());
  }
  return out;
}

std::vector<std::string> RoleResolution::IgnoredMessages() const {
  std::vector<std::string> out;
  for (const RoleDiagnostic& d : diagnostics) {
    if (d.Ignorable()) out.push_back(d.Message());
  }
  return out;
}

RoleResolution ResolveRoles(const std::vector<std::string>& entries, std::string_view platform) {
  RoleResolution result;
  result.goos = std::string(platform);
  // An unknown platform gives an empty vocabulary; then no native names result and each non-blank
  // entry gets a diagnostic.
  const std::string_view vocabulary = PlatformVocabulary(platform);
  std::unordered_set<std::string> seen;
  for (const std::string& raw : entries) {
    const std::string_view entry = Trim(raw);
    if (entry.empty()) continue;
    ResolvedRoleEntry resolved = ResolveOne(entry, platform, vocabulary);
    if (resolved.diagnostic) result.diagnostics.push_back(*resolved.diagnostic);
    for (const std::string& name : resolved.native) {
      // Different entries can yield the same name: "row" and "list_item" on macOS both give AXRow,
      // which is added once. Both entries are still recorded below.
      if (seen.insert(name).second) result.native.push_back(name);
    }
    // The move comes last because the diagnostic and the native names are read from this object
    // above.
    result.entries.push_back(std::move(resolved));
  }
  return result;
}

}  // namespace mivo::element
