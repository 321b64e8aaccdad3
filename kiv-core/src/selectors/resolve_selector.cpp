#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "kiv-core/src/project/project.h"
#include "kiv-core/src/selectors/report_index.h"
#include "kiv-core/src/selectors/selector.h"
#include "kiv-core/src/selectors/source_use.h"
#include "lib/text/join.h"
#include "lib/text/utf8.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

using Reports = std::vector<const Report*>;
using TermResult = std::expected<Reports, SelectorError>;

// Terms are separated by any run of white space, `,` or `;`.
std::vector<std::string_view> split_terms(std::string_view text) {
    std::vector<std::string_view> terms;
    std::size_t start = 0;
    std::size_t pos = 0;
    const auto close = [&](std::size_t end) {
        if (end > start) terms.push_back(text.substr(start, end - start));
    };
    while (pos < text.size()) {
        std::size_t separator =
            text[pos] == ',' || text[pos] == ';' ? 1 : text::white_space_length_at(text, pos);
        if (separator == 0) {
            ++pos;
            continue;
        }
        close(pos);
        pos += separator;
        start = pos;
    }
    close(pos);
    return terms;
}

std::vector<std::string> split_dotted(std::string_view term) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t dot; (dot = term.find('.', start)) != std::string_view::npos; start = dot + 1)
        parts.emplace_back(term.substr(start, dot - start));
    parts.emplace_back(term.substr(start));
    return parts;
}

bool starts_with_folders(const std::vector<std::string>& folder, const std::vector<std::string>& prefix) {
    return folder.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), folder.begin());
}

// Names and tags are looked up in the index where there is one, else by a scan of the reports.
class TermResolver {
  public:
    TermResolver(const Project& project, const ReportIndex* index) : project_(project), index_(index) {}

    TermResult resolve(std::string_view term) const {
        if (term.size() >= 7 && term.starts_with("source:")) return by_source(term, term.substr(7));
        if (term.size() >= 4 && term.starts_with("tag:")) return with_tag(term.substr(4));
        if (const Report* report = named(term)) return Reports{report};
        if (term.find('.') != std::string_view::npos) return in_folder(split_dotted(term));
        if (Reports tagged = with_tag(term); !tagged.empty()) return tagged;
        return in_folder_named(term);
    }

  private:
    const Report* named(std::string_view name) const {
        if (index_) return index_->named(name);
        for (const Report& report : project_.reports) {
            if (report.name == name) return &report;
        }
        return nullptr;
    }

    Reports matching(const auto& keep) const {
        Reports found;
        for (const Report& report : project_.reports) {
            if (keep(report)) found.push_back(&report);
        }
        return found;
    }

    Reports with_tag(std::string_view tag) const {
        if (index_) {
            Reports found;
            for (std::size_t position : index_->tagged(tag)) found.push_back(&project_.reports[position]);
            return found;
        }
        return matching([&](const Report& report) {
            return std::find(report.tags.begin(), report.tags.end(), tag) != report.tags.end();
        });
    }

    Reports in_folder(const std::vector<std::string>& folders) const {
        return matching([&](const Report& report) { return starts_with_folders(report.folder, folders); });
    }

    TermResult in_folder_named(std::string_view term) const {
        std::vector<std::vector<std::string>> candidates;
        for (const std::vector<std::string>& folder : project_.report_folders) {
            if (!folder.empty() && folder.back() == term) candidates.push_back(folder);
        }
        if (candidates.empty())
            return std::unexpected(SelectorError{SelectorError::Kind::no_match, std::string(term), {}, {}});
        if (candidates.size() > 1) {
            return std::unexpected(
                SelectorError{SelectorError::Kind::ambiguous, std::string(term), std::move(candidates), {}});
        }
        return in_folder(candidates.front());
    }

    TermResult by_source(std::string_view term, std::string_view part) const {
        const std::size_t dot = part.find('.');
        const std::string_view source_name = part.substr(0, dot);
        std::optional<std::string_view> table;
        if (dot != std::string_view::npos) table = part.substr(dot + 1);
        const auto unknown = [&](std::string message) {
            return std::unexpected(SelectorError{
                SelectorError::Kind::unknown_source, std::string(term), {}, std::move(message)});
        };
        const auto source = project_.sources.find(std::string(source_name));
        if (source == project_.sources.end()) {
            if (project_.sources.empty())
                return unknown(
                    fmt::format("no source `{}`: the project declares no `sources:`", source_name));
            std::vector<std::string> declared;
            for (const auto& [name, declaration] : project_.sources) declared.push_back(name);
            return unknown(
                fmt::format("no source `{}` (declared: {})", source_name, text::joined(declared, ", ")));
        }
        if (table && !find_source_table(source->second, *table)) {
            std::vector<std::string> tables;
            for (const SourceTable& declared : source->second.tables) tables.push_back(declared.name);
            return unknown(fmt::format("source `{}` has no table `{}` (it has: {})", source_name, *table,
                                       text::joined(tables, ", ")));
        }
        return matching([&](const Report& report) { return report_uses_source(report, source_name, table); });
    }

    const Project& project_;
    const ReportIndex* index_;
};

std::size_t character_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char byte) { return !text::is_utf8_continuation(byte); }));
}

TermResult resolve_terms(const Project& project, const ReportIndex* index, std::string_view selector) {
    const TermResolver resolver(project, index);
    std::set<std::string_view> names;
    std::vector<std::size_t> positions;  // in the project's report list
    for (std::string_view term : split_terms(selector)) {
        TermResult found = resolver.resolve(term);
        if (!found) return std::unexpected(std::move(found.error()));
        for (const Report* report : *found) {
            if (names.insert(report->name).second)
                positions.push_back(static_cast<std::size_t>(report - project.reports.data()));
        }
    }
    std::sort(positions.begin(), positions.end());
    std::vector<const Report*> reports;
    reports.reserve(positions.size());
    for (std::size_t position : positions) reports.push_back(&project.reports[position]);
    return reports;
}

}  // namespace

std::expected<std::vector<const Report*>, SelectorError> resolve_selector(const Project& project,
                                                                          std::string_view selector) {
    return resolve_terms(project, nullptr, selector);
}

std::expected<std::vector<const Report*>, SelectorError> resolve_selector(const Project& project,
                                                                          const ReportIndex& index,
                                                                          std::string_view selector) {
    return resolve_terms(project, &index, selector);
}

std::string selector_error_text(const SelectorError& error) {
    switch (error.kind) {
        case SelectorError::Kind::no_match:
            return fmt::format("selector `{}` matches no report name, tag or folder", error.selector);
        case SelectorError::Kind::unknown_source:
            return fmt::format("selector `{}`: {}", error.selector, error.message);
        case SelectorError::Kind::ambiguous:
            break;
    }
    std::vector<std::string> dotted;
    std::size_t width = 0;
    for (const auto& candidate : error.candidates) {
        dotted.push_back(text::joined(candidate, "."));
        width = std::max(width, dotted.back().size());
    }
    std::string text = fmt::format(
        "\"{}\" matches more than one location — use the dotted form to disambiguate:", error.selector);
    for (std::size_t i = 0; i < dotted.size(); ++i) {
        const std::size_t padding = width - std::min(width, character_count(dotted[i]));
        text += fmt::format("\n  {}{}   (reports/{}/)", dotted[i], std::string(padding, ' '),
                            text::joined(error.candidates[i], "/"));
    }
    return text;
}

}  // namespace kiv
