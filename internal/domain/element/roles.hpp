// The role vocabulary: 26 platform-neutral semantic roles, each with its
// native names in the accessibility vocabularies of macOS ("ax"), Linux
// ("atspi") and Windows ("uia"), and the resolution of configured role entries
// into the native names of one platform. The tables are built once and only
// read afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::element {

using SemanticRole = std::string;
using NativeVocabulary = std::string;

inline constexpr std::string_view kVocabularyAX = "ax";
inline constexpr std::string_view kVocabularyATSPI = "atspi";
inline constexpr std::string_view kVocabularyUIA = "uia";

// One row of the role table.
struct RoleMapping {
  std::string_view semantic;
  std::vector<std::string_view> ax;
  bool ax_is_subrole = false;  // the ax names are accessibility subroles
  std::vector<std::string_view> atspi;
  std::vector<std::string_view> uia;

  // The row's names in a vocabulary; empty for an unknown vocabulary.
  const std::vector<std::string_view>& Names(std::string_view vocabulary) const;
};

// The 26 rows, in listing order.
const std::vector<RoleMapping>& RoleMappings();
// Platform name ("darwin", "linux", "windows") to its vocabulary; empty for
// any other platform.
std::string_view PlatformVocabulary(std::string_view platform);
// Whether the name is an ax name of a row whose ax names are subroles.
bool IsAXSubrole(std::string_view name);
// The row of a semantic role, or null.
const RoleMapping* RoleBySemantic(std::string_view semantic);
// The semantic role a native name means in a vocabulary (the first row
// listing it wins); empty when none does.
std::string_view SemanticByNative(std::string_view vocabulary, std::string_view native);

enum class RoleDiagnosticKind : int {
  kRoleUnknown = 0,            // fatal: no such role
  kRoleUnknownVocabulary = 1,  // fatal: "xx:name" with no such vocabulary, or no name
  kRoleNotApplicable = 2,      // ignorable: another platform's native name
  kRoleNoEquivalent = 3,       // ignorable: the semantic role has no name here
};

struct RoleDiagnostic {
  std::string entry;
  RoleDiagnosticKind kind = RoleDiagnosticKind::kRoleUnknown;
  std::string suggestion;  // a semantic role to use instead (kind 0 only)
  std::string goos;        // the platform the entry was resolved for

  std::string Message() const;
  bool Fatal() const { return kind == RoleDiagnosticKind::kRoleUnknown || kind == RoleDiagnosticKind::kRoleUnknownVocabulary; }
  bool Ignorable() const { return static_cast<int>(kind) >= 2; }
};

struct ResolvedRoleEntry {
  std::string entry;  // trimmed
  SemanticRole semantic;
  NativeVocabulary vocabulary;
  std::vector<std::string> native;
  std::optional<RoleDiagnostic> diagnostic;
};

struct RoleResolution {
  std::string goos;
  std::vector<std::string> native;  // each name once, in order of first contribution
  std::vector<ResolvedRoleEntry> entries;
  std::vector<RoleDiagnostic> diagnostics;

  std::vector<std::string> FatalMessages() const;
  std::vector<std::string> IgnoredMessages() const;
};

// Resolves configured role entries (semantic roles, or "vocabulary:name")
// into the native role names of a platform. Blank entries are skipped; every
// problem is reported as a diagnostic, never as a failure.
RoleResolution ResolveRoles(const std::vector<std::string>& entries, std::string_view platform);

}  // namespace mivo::element
