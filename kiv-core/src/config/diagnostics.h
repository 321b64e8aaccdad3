#pragma once
// Findings of loading or checking a project, collected in one ordered list that records an
// identical finding once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/config/codes.h"
#include "kiv-protocol/src/wire/identity.h"

namespace kiv {

enum class Severity : std::uint8_t { error, warning };

std::string_view severity_text(Severity severity);

struct Diagnostic {
    Severity severity = Severity::error;
    DiagnosticCode code = DiagnosticCode::yaml_syntax;
    std::string message;
    std::optional<std::filesystem::path> file;
    std::optional<std::uint64_t> line;
    // Only findings of plugin synchronisation name a plugin; it takes part in equality but is
    // neither printed nor serialized.
    std::optional<PluginId> plugin;

    // Files are compared as paths, component by component.
    bool operator==(const Diagnostic&) const = default;
};

class Diagnostics {
  public:
    // Records the finding unless an equal one is listed already; a duplicate is dropped silently.
    void push(Diagnostic diagnostic);
    bool contains(const Diagnostic& diagnostic) const;

    const std::vector<Diagnostic>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

  private:
    std::vector<Diagnostic> entries_;
    // Hash of a finding to the positions of the listed findings with that hash, so that
    // recording stays linear however many findings a load has.
    std::unordered_multimap<std::size_t, std::size_t> positions_by_hash_;
};

using OptionalFile = std::optional<std::filesystem::path>;
using OptionalLine = std::optional<std::uint64_t>;

void push_error(Diagnostics& list, DiagnosticCode code, OptionalFile file, OptionalLine line,
                std::string message);
void push_error_str(Diagnostics& list, DiagnosticCode code, const OptionalFile& file, OptionalLine line,
                    std::string_view message);
void push_warning(Diagnostics& list, DiagnosticCode code, OptionalFile file, OptionalLine line,
                  std::string message);
void push_warning_str(Diagnostics& list, DiagnosticCode code, const OptionalFile& file, OptionalLine line,
                      std::string_view message);
// The only way to record a finding that names a plugin.
void push_diagnostic(Diagnostics& list, Diagnostic diagnostic);
bool contains_diagnostic(const Diagnostic& diagnostic, const Diagnostics& list);

bool has_errors(const Diagnostics& list);
std::size_t error_count(const Diagnostics& list);
std::size_t warning_count(const Diagnostics& list);

// Findings formatted and recorded in one step by the readers of project files.
// "plugin package `{name}`: {reason}", code `invalid-plugin-declaration`.
void push_plugin_package_error(Diagnostics& list, const OptionalFile& file, OptionalLine line,
                               std::string_view package, std::string_view reason);
// "{context}: {reason}", code `invalid-template`, without a line.
void push_template_error(Diagnostics& list, const std::filesystem::path& file, std::string_view context,
                         std::string_view reason);
// "{context}: {reason}", code `invalid-output-option`, without a line.
void push_output_option_error(Diagnostics& list, const std::filesystem::path& file, std::string_view context,
                              std::string_view reason);
// "{context}: {reason}", code `invalid-source`.
void push_source_error(Diagnostics& list, const std::filesystem::path& file, OptionalLine line,
                       std::string_view context, std::string_view reason);

// References to every finding in display order: by file (none first, then as paths), by line
// (none first), errors before warnings; equal keys keep their recording order.
std::vector<const Diagnostic*> sorted_diagnostics(const Diagnostics& list);

// `error[yaml-syntax]: reports/a.yml:3: message`
std::string diagnostic_text(const Diagnostic& diagnostic);
// {"severity", "code", "message", "file", "line"} in that order; absent file and line are null.
nlohmann::ordered_json diagnostic_json(const Diagnostic& diagnostic);

}  // namespace kiv
