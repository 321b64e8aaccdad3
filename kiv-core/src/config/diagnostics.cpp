/*
 * Builds findings, records them without duplicates and renders them as text or JSON. The push
 * helpers fill in a Diagnostic and hand it to Diagnostics::push, which looks up its hash and
 * compares it with the listed findings of the same hash before appending. The list keeps recording
 * order; sorting happens on request over pointers, leaving the list unchanged.
 */
#include "kiv-core/src/config/diagnostics.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kiv {
namespace {

void combine(std::size_t& seed, std::size_t value) {
    // Mixing in shifted copies of the seed makes the result depend on the order of the values, so
    // hash_of must combine its fields in a fixed order.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Equal findings hash alike: path hashing agrees with path equality.
std::size_t hash_of(const Diagnostic& d) {
    // Only values that take part in equality may go in here. Hashing anything else could give
    // equal findings different hashes, and push would then list both.
    std::size_t seed = std::hash<std::string>{}(d.message);
    combine(seed, static_cast<std::size_t>(d.severity));
    combine(seed, static_cast<std::size_t>(d.code));
    combine(seed, d.file ? std::filesystem::hash_value(*d.file) : 0x51ed);
    combine(seed, d.line ? std::hash<std::uint64_t>{}(*d.line) : 0x17e);
    if (d.plugin) {
        combine(seed, static_cast<std::size_t>(d.plugin->kind));
        combine(seed, std::hash<std::string>{}(d.plugin->name));
    }
    return seed;
}

Diagnostic make(Severity severity, DiagnosticCode code, OptionalFile file, OptionalLine line,
                std::string message) {
    // The values are matched to the fields by position, so this must follow the declaration order
    // of Diagnostic. The plugin stays empty.
    return Diagnostic{severity, code, std::move(message), std::move(file), line, std::nullopt};
}

// Absent sorts before present.
template <typename T, typename Less>
int compare_optional(const std::optional<T>& a, const std::optional<T>& b, Less less) {
    // The result is negative, zero or positive, and `less` is called only when both values exist:
    // none against 5 gives -1, 7 against 5 gives 1.
    if (!a && !b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    if (less(*a, *b)) return -1;
    if (less(*b, *a)) return 1;
    return 0;
}

// File decides first, then line, then severity. Findings equal in all three compare as neither
// before the other, which the sort needs to keep their recording order.
bool display_before(const Diagnostic* a, const Diagnostic* b) {
    int by_file =
        compare_optional(a->file, b->file, [](const auto& x, const auto& y) { return x.compare(y) < 0; });
    if (by_file != 0) return by_file < 0;
    int by_line = compare_optional(a->line, b->line, std::less<std::uint64_t>{});
    if (by_line != 0) return by_line < 0;
    // Relies on `error` being declared before `warning` in Severity; swapping them would put
    // warnings first.
    return a->severity < b->severity;
}

}  // namespace

std::string_view severity_text(Severity severity) {
    return severity == Severity::error ? "error" : "warning";
}

bool Diagnostics::contains(const Diagnostic& diagnostic) const {
    auto [first, last] = positions_by_hash_.equal_range(hash_of(diagnostic));
    // The map holds positions, not pointers, because a growing vector moves its entries. Positions
    // stay valid since entries are only appended.
    return std::any_of(first, last, [&](const auto& entry) { return entries_[entry.second] == diagnostic; });
}

void Diagnostics::push(Diagnostic diagnostic) {
    std::size_t hash = hash_of(diagnostic);
    auto [first, last] = positions_by_hash_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (entries_[it->second] == diagnostic) return;
    }
    // Must come before the append: the current size is the position the new entry is about to
    // take. With two entries listed, the third is stored under 2.
    positions_by_hash_.emplace(hash, entries_.size());
    entries_.push_back(std::move(diagnostic));
}

void push_error(Diagnostics& list, DiagnosticCode code, OptionalFile file, OptionalLine line,
                std::string message) {
    list.push(make(Severity::error, code, std::move(file), line, std::move(message)));
}

// Copies the file and the text, so the caller keeps its path and the view need not outlive the
// call.
void push_error_str(Diagnostics& list, DiagnosticCode code, const OptionalFile& file, OptionalLine line,
                    std::string_view message) {
    push_error(list, code, file, line, std::string(message));
}

void push_warning(Diagnostics& list, DiagnosticCode code, OptionalFile file, OptionalLine line,
                  std::string message) {
    list.push(make(Severity::warning, code, std::move(file), line, std::move(message)));
}

void push_warning_str(Diagnostics& list, DiagnosticCode code, const OptionalFile& file, OptionalLine line,
                      std::string_view message) {
    push_warning(list, code, file, line, std::string(message));
}

void push_diagnostic(Diagnostics& list, Diagnostic diagnostic) { list.push(std::move(diagnostic)); }

bool contains_diagnostic(const Diagnostic& diagnostic, const Diagnostics& list) {
    return list.contains(diagnostic);
}

std::size_t error_count(const Diagnostics& list) {
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const auto& d) { return d.severity == Severity::error; }));
}

// Holds only while Severity has two values; a third would be counted as a warning here.
std::size_t warning_count(const Diagnostics& list) { return list.size() - error_count(list); }

bool has_errors(const Diagnostics& list) {
    // Stops at the first error, so it is cheaper than comparing error_count with zero.
    return std::any_of(list.begin(), list.end(), [](const auto& d) { return d.severity == Severity::error; });
}

void push_plugin_package_error(Diagnostics& list, const OptionalFile& file, OptionalLine line,
                               std::string_view package, std::string_view reason) {
    push_error(list, DiagnosticCode::invalid_plugin_declaration, file, line,
               fmt::format("plugin package `{}`: {}", package, reason));
}

void push_template_error(Diagnostics& list, const std::filesystem::path& file, std::string_view context,
                         std::string_view reason) {
    push_error(list, DiagnosticCode::invalid_template, file, std::nullopt,
               fmt::format("{}: {}", context, reason));
}

void push_output_option_error(Diagnostics& list, const std::filesystem::path& file, std::string_view context,
                              std::string_view reason) {
    push_error(list, DiagnosticCode::invalid_output_option, file, std::nullopt,
               fmt::format("{}: {}", context, reason));
}

void push_source_error(Diagnostics& list, const std::filesystem::path& file, OptionalLine line,
                       std::string_view context, std::string_view reason) {
    push_error(list, DiagnosticCode::invalid_source, file, line, fmt::format("{}: {}", context, reason));
}

// The pointers refer into the list itself, so they are valid only while it lives and until the
// next push, which may move the entries.
std::vector<const Diagnostic*> sorted_diagnostics(const Diagnostics& list) {
    std::vector<const Diagnostic*> sorted;
    sorted.reserve(list.size());
    for (const auto& d : list) sorted.push_back(&d);
    std::stable_sort(sorted.begin(), sorted.end(), display_before);
    return sorted;
}

std::string diagnostic_text(const Diagnostic& d) {
    std::string text = fmt::format("{}[{}]: ", severity_text(d.severity), code_name(d.code));
    // The line is printed only together with a file. A finding with a line but no file shows just
    // the severity, the code and the message.
    if (d.file) {
        if (d.line) {
            text += fmt::format("{}:{}: ", d.file->string(), *d.line);
        } else {
            text += fmt::format("{}: ", d.file->string());
        }
    }
    text += d.message;
    return text;
}

nlohmann::ordered_json diagnostic_json(const Diagnostic& d) {
    // The ordered JSON type keeps insertion order, so the order of these assignments is the order
    // of the keys in the output.
    nlohmann::ordered_json json;
    json["severity"] = severity_text(d.severity);
    json["code"] = code_name(d.code);
    json["message"] = d.message;
    json["file"] = d.file ? nlohmann::ordered_json(d.file->string()) : nullptr;
    // Written whether or not there is a file, unlike in diagnostic_text. Wrapping the number in a
    // JSON value gives both branches a common type, so an absent line becomes null.
    json["line"] = d.line ? nlohmann::ordered_json(*d.line) : nullptr;
    return json;
}

}  // namespace kiv
