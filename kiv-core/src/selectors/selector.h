#pragma once
// Report selectors: the text with which a user picks reports by name, tag, folder, dotted folder
// path or the source they read, and the one wording of a selector that fails.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct Project;
struct Report;
class ReportIndex;

// The failure of a whole selector; it names the one term that failed.
struct SelectorError {
    enum class Kind { ambiguous, no_match, unknown_source };

    Kind kind = Kind::no_match;
    std::string selector;                              // the term
    std::vector<std::vector<std::string>> candidates;  // ambiguous: the folders of that name, in walk order
    std::string message;                               // unknown_source: what is wrong with it

    bool operator==(const SelectorError&) const = default;
};

// The matching reports of the project, each once, in project order; an empty list is no error.
// Never changes the project.
std::expected<std::vector<const Report*>, SelectorError> resolve_selector(const Project& project,
                                                                          std::string_view selector);
// The same through the project's index, for many selectors over one project.
std::expected<std::vector<const Report*>, SelectorError> resolve_selector(const Project& project,
                                                                          const ReportIndex& index,
                                                                          std::string_view selector);

std::string selector_error_text(const SelectorError& error);

}  // namespace kiv
