// `mivo roles`: the role vocabulary of hints.clickable_roles on this
// platform, and how the loaded configuration's entries resolve here.
#include "internal/cli/roles.hpp"

#include <nlohmann/json.hpp>
#include <ostream>

#include "internal/cli/tree.hpp"
#include "internal/domain/element/roles.hpp"
#include "internal/textfmt/textfmt.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::cli {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kRolesLong =
    "List the semantic role vocabulary of hints.clickable_roles and how each name resolves\n"
    "on this platform.\n"
    "\n"
    "An entry is either a semantic name (such as \"button\" or \"text_field\"), resolved to the\n"
    "native roles of whichever platform runs, or a native role behind its vocabulary prefix:\n"
    "\"ax:AXDisclosureTriangle\" (macOS Accessibility), \"atspi:toggle_button\" (Linux AT-SPI),\n"
    "\"uia:SplitButton\" (Windows UI Automation). Prefixed entries for other platforms are\n"
    "ignored rather than rejected, so one file can serve several machines.\n"
    "\n"
    "--explain resolves the loaded configuration entry by entry instead; --json works with\n"
    "either form.";

constexpr const char* kRolesExample =
    "  mivo roles\n"
    "  mivo roles --explain\n"
    "  mivo roles --json";

// Rows of "first\tsecond": the second column starts two spaces after the
// longest first cell, counted in characters.
std::string AlignTwoColumns(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::size_t width = 0;
  // Counts characters, not bytes: a cell with multi-byte UTF-8 text would otherwise get too little
  // padding.
  for (const auto& [first, second] : rows) width = std::max(width, sorn::unicode::RuneCount(first));
  std::string out;
  for (const auto& [first, second] : rows) {
    out += first;
    // With first cells of 6 and 8 characters width is 8, so they get 4 and 2 spaces and both
    // second columns start at offset 10. The subtraction cannot wrap, since width is the maximum
    // of these same counts.
    out.append(width - sorn::unicode::RuneCount(first) + 2, ' ');
    out += second;
    out += '\n';
  }
  return out;
}

std::string Join(const std::vector<std::string>& names, std::string_view sep) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += sep;
    out += n;
  }
  return out;
}

// Copies the names into owned strings for the JSON listing. A role without an equivalent gives an
// empty list, which becomes [] there.
std::vector<std::string> NativeNames(const element::RoleMapping& row, std::string_view vocabulary) {
  std::vector<std::string> out;
  for (std::string_view n : row.Names(vocabulary)) out.emplace_back(n);
  return out;
}

// Lists the built-in table only; the user's configuration is not read, so this works even when
// that is invalid.
derrors::Status PrintList(Env& env) {
  const std::string_view vocabulary = element::PlatformVocabulary(kPlatform);
  env.out << textfmt::Sprintf("Semantic roles on %s (native vocabulary: %s)\n\n", kPlatform,
                              vocabulary);
  std::vector<std::pair<std::string, std::string>> rows;
  for (const element::RoleMapping& row : element::RoleMappings()) {
    std::vector<std::string> names;
    for (std::string_view n : row.Names(vocabulary)) {
      // The mark is decided name by name, so a row can mix marked and unmarked names.
      names.push_back(std::string(n) + (element::IsAXSubrole(n) ? " (subrole)" : ""));
    }
    // The indent is part of the cell and so counts towards the column width. Roles with no native
    // name still get a row, so the list shows the full vocabulary.
    rows.emplace_back("  " + std::string(row.semantic),
                      names.empty() ? "— no equivalent on this platform" : Join(names, ", "));
  }
  env.out << AlignTwoColumns(rows) << '\n'
          << "Native roles not covered above are addressed by prefix, e.g. "
             "\"ax:AXDisclosureTriangle\"\n";
  return {};
}

derrors::Status PrintListJSON(Env& env) {
  const std::string_view vocabulary = element::PlatformVocabulary(kPlatform);
  Json roles = Json::array();
  for (const element::RoleMapping& row : element::RoleMappings()) {
    // nlohmann/json turns a braced list into an object when every element is a pair starting with
    // a string; adding an element of another shape would make it an array. ax_is_subrole describes
    // the AX name, hence the vocabulary test: elsewhere "subrole" is false.
    roles.push_back(Json{{"semantic", row.semantic},
                         {"native", NativeNames(row, vocabulary)},
                         {"subrole", vocabulary == element::kVocabularyAX && row.ax_is_subrole}});
  }
  const Json listing{{"platform", kPlatform}, {"vocabulary", vocabulary}, {"roles", roles}};
  // The ordered JSON type keeps keys as inserted, and kAsGiven asks the printer to leave that
  // order alone.
  return cliutil::PrintJSON(env.out, listing.dump(), cliutil::KeyOrder::kAsGiven);
}

// Native names win over a diagnostic, and a diagnostic over the fixed text. An empty vocabulary
// marks a semantic entry: AXButton shows as "AXButton  [semantic]", or as "AXButton  [native/ax]"
// when the entry's vocabulary is "ax".
std::string ExplainEntry(const element::ResolvedRoleEntry& e) {
  if (!e.native.empty()) {
    return Join(e.native, ", ") + "  [" +
           (e.vocabulary.empty() ? "semantic" : "native/" + e.vocabulary) + "]";
  }
  if (e.diagnostic) return e.diagnostic->Message();
  return "no native roles";
}

// Diagnostics that are not Ignorable are left out, so this can be lower than the number of entries
// that carry a message.
int IgnoredCount(const element::RoleResolution& r) {
  int n = 0;
  for (const auto& d : r.diagnostics) n += d.Ignorable() ? 1 : 0;
  return n;
}

derrors::Status Explain(Env& env, bool json) {
  const LoadResult load = env.config->LoadWithValidation(env.ConfigPath());
  if (load.validation_error) {
    env.err << "Configuration validation failed:\n\n  " << load.validation_error->Text() << '\n';
    // The details were just written to env.err. Wrapping the error as silent stops PrintError from
    // repeating it, while the run still ends with status 1.
    return derrors::Fail(cliutil::SilentError(*load.validation_error));
  }
  const element::RoleResolution r = element::ResolveRoles(load.clickable_roles, kPlatform);
  if (json) {
    Json entries = Json::array();
    for (const auto& e : r.entries) {
      // "ignored" is present for every entry, as an empty string when there is no diagnostic, so
      // readers can rely on its type.
      entries.push_back(Json{{"entry", e.entry},
                             {"vocabulary", e.vocabulary},
                             {"native", e.native},
                             {"ignored", e.diagnostic ? e.diagnostic->Message() : std::string()}});
    }
    const Json explanation{{"platform", kPlatform},
                           {"config", load.config_path},
                           {"entries", entries},
                           {"native", r.native}};
    return cliutil::PrintJSON(env.out, explanation.dump(), cliutil::KeyOrder::kAsGiven);
  }
  env.out << textfmt::Sprintf(
      "hints.clickable_roles on %s, from %s\n\n", kPlatform,
      load.config_path.empty() ? "built-in defaults (no config file found)" : load.config_path);
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& e : r.entries) rows.emplace_back("  " + e.entry, ExplainEntry(e));
  env.out << AlignTwoColumns(rows);
  // The second number counts distinct native roles over the whole list, so it need not equal the
  // sum of the names in the rows above.
  env.out << textfmt::Sprintf("\n%d configured entries resolve to %d native roles.\n",
                              r.entries.size(), r.native.size());
  if (const int ignored = IgnoredCount(r); ignored > 0) {
    env.out << textfmt::Sprintf("%d entries do not apply on %s.\n", ignored, kPlatform);
  }
  return {};
}

}  // namespace

std::string ClickableRolesCheck::ToJSON() const {
  return Json{{"entries", entries}, {"native", native}, {"ignored", ignored}, {"usable", usable}}
      .dump();
}

ClickableRolesCheck CheckClickableRoles(const LoadResult& load) {
  if (load.validation_error) return {};
  const element::RoleResolution r = element::ResolveRoles(load.clickable_roles, kPlatform);
  // The values are positional and must follow the field order of the struct; the casts are needed
  // because braces reject narrowing from size_t to int. Usability rests on native roles, not
  // entries: two entries that both belong to other platforms give 2, 0, 2, false.
  return ClickableRolesCheck{static_cast<int>(r.entries.size()), static_cast<int>(r.native.size()),
                             IgnoredCount(r), !r.native.empty()};
}

bool PrintClickableRolesCheck(std::ostream& out, const LoadResult& load) {
  // CheckClickableRoles would report an invalid configuration as merely unusable; testing it first
  // gives the user the real cause.
  if (load.validation_error) {
    out << textfmt::Sprintf("  ❌ %-24s %s\n", "clickable_roles",
                            "config invalid: see mivo config validate");
    return false;
  }
  const ClickableRolesCheck check = CheckClickableRoles(load);
  if (!check.usable) {
    // The continuation line pads to 27 where the first pads to 24: the extra 3 cover the emoji,
    // two columns wide in most terminals, and the space after it, so both texts start at the same
    // column.
    out << textfmt::Sprintf(
               "  ❌ %-24s %s\n", "clickable_roles",
               textfmt::Sprintf("no roles apply on %s; hints would be empty", kPlatform))
        << textfmt::Sprintf("  %-27s %s\n", "", "run: mivo roles --explain");
    return false;
  }
  out << textfmt::Sprintf("  ✅ %-24s %d entries → %d native roles on %s\n", "clickable_roles",
                          check.entries, check.native, kPlatform);
  // Entries that do not apply add a note but leave the result true, since at least one native role
  // was found.
  if (check.ignored > 0) {
    out << textfmt::Sprintf("  %-27s %d entries do not apply here (mivo roles --explain)\n", "",
                            check.ignored);
  }
  return true;
}

// Sets no pre_run, so the command works without a running daemon.
void AddRolesCommand(Tree& tree) {
  if (!tree.Wants("roles")) return;
  Env& env = tree.env();
  Command& roles =
      tree.Add(nullptr, "roles", "List the accessibility roles accepted in hints.clickable_roles",
               kRolesLong);
  roles.example = kRolesExample;
  auto explain = std::make_shared<bool>(false);
  auto json = std::make_shared<bool>(false);
  roles.app->add_flag("--explain", *explain, "Resolve the loaded config entry by entry");
  roles.app->add_flag("--json", *json, "Print the answer as a JSON object");
  // --explain chooses what is shown and --json only its format, so the two combine freely. The
  // shared flags are read here, after parsing has filled them.
  roles.run = [&env, explain, json]() -> derrors::Status {
    if (*explain) return Explain(env, *json);
    return *json ? PrintListJSON(env) : PrintList(env);
  };
}

}  // namespace mivo::cli
