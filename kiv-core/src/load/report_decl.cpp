/*
 * Combines the fragments that describe a report, which may be spread over several files, into one
 * ReportDecl per name. read_report groups the fragments by name and requires exactly one in a
 * group to declare `queries`; that one gives the report its folder and main file. merge_group then
 * copies each known key from the first fragment that has it and notes the place in `declared_in`,
 * which key_file and key_line later use to locate messages. A group with none or several declaring
 * fragments gives errors and no report.
 */
#include "kiv-core/src/load/report_decl.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "kiv-core/src/project/value_checks.h"

namespace kiv {
namespace {

// Copies one mergeable key from the fragment that owns it.
using TakeKey = void (*)(ReportDecl&, const ReportFragment&);

struct MergeableKey {
    std::string_view key;
    TakeKey take;
};

// The returned pointer reaches into the fragment's document and is valid only while that document
// lives.
const RawEntry* root_entry(const ReportFragment& fragment, std::string_view key) {
    for (const RawEntry& entry : fragment.document->node.entries) {
        if (entry.key.text == key) return &entry;
    }
    return nullptr;
}

// Adding a key means raising the count as well. A count above the number of entries would compile
// and leave an empty key with a null function at the end.
constexpr std::array<MergeableKey, 13> mergeable_keys = {{
    {"description", [](ReportDecl& d, const ReportFragment& f) { d.description = f.values.description; }},
    {"meta", [](ReportDecl& d, const ReportFragment& f) { d.meta = f.values.meta; }},
    {"tags", [](ReportDecl& d, const ReportFragment& f) { d.tags = f.values.tags; }},
    {"queries", [](ReportDecl& d, const ReportFragment& f) { d.queries = f.values.queries; }},
    {"output",
     [](ReportDecl& d, const ReportFragment& f) {
         const RawEntry* entry = root_entry(f, "output");
         // An `output:` written as null is treated like an absent one, though the key still counts
         // as declared in that file.
         d.output = entry && entry->value.kind != RawKind::null ? &entry->value : nullptr;
     }},
    {"profile", [](ReportDecl& d, const ReportFragment& f) { d.profile = f.values.profile; }},
    {"sets", [](ReportDecl& d, const ReportFragment& f) { d.sets = f.values.sets; }},
    {"default_set", [](ReportDecl& d, const ReportFragment& f) { d.default_set = f.values.default_set; }},
    {"vars", [](ReportDecl& d, const ReportFragment& f) { d.vars = f.values.vars; }},
    {"var_schema", [](ReportDecl& d, const ReportFragment& f) { d.var_schema = f.values.var_schema; }},
    {"timezone", [](ReportDecl& d, const ReportFragment& f) { d.timezone = f.values.timezone; }},
    {"locale", [](ReportDecl& d, const ReportFragment& f) { d.locale = f.values.locale; }},
    {"schedule", [](ReportDecl& d, const ReportFragment& f) { d.schedule = f.values.schedule; }},
}};

const MergeableKey* find_mergeable(std::string_view key) {
    for (const MergeableKey& mergeable : mergeable_keys) {
        if (mergeable.key == key) return &mergeable;
    }
    return nullptr;
}

// Goes by the presence of the key and not by its value.
bool declares_queries(const ReportFragment& fragment) {
    return std::any_of(fragment.keys.begin(), fragment.keys.end(),
                       [](const CapturedKey& key) { return key.text == "queries"; });
}

OptionalLine key_line_in(const ReportFragment& fragment, std::string_view key) {
    for (const CapturedKey& captured : fragment.keys) {
        if (captured.text == key) return known_line(captured.line);
    }
    return std::nullopt;
}

ReportDecl merge_group(const std::string& name, const std::vector<const ReportFragment*>& group,
                       const ReportFragment& main, Diagnostics& diagnostics) {
    ReportDecl decl;
    decl.name = name;
    decl.folder = main.folder;
    decl.file = main.document->file;
    for (const ReportFragment* fragment : group) {
        decl.documents.push_back(fragment->document);
        for (const CapturedKey& key : fragment->keys) {
            const MergeableKey* mergeable = find_mergeable(key.text);
            // Keys outside the table are passed over here without a message.
            if (!mergeable) continue;
            // The first fragment in the group wins and a repeat is an error even when both values
            // are the same, so no value depends silently on the order of files.
            if (auto first = decl.declared_in.find(key.text); first != decl.declared_in.end()) {
                push_error(diagnostics, DiagnosticCode::conflicting_declaration, fragment->document->file,
                           known_line(key.line),
                           fmt::format("`{}` for report `{}` is declared in both {} and {}", key.text, name,
                                       first->second.file.generic_string(),
                                       fragment->document->file.generic_string()));
                continue;
            }
            // Recorded for each key that is taken, so that a later problem with its value can be
            // reported in the file that holds it, which need not be the main file.
            decl.declared_in.emplace(key.text, DeclaredKey{fragment->document->file, known_line(key.line)});
            mergeable->take(decl, *fragment);
        }
    }
    if (decl.queries) decl.queries_line = known_line(decl.queries->line);
    return decl;
}

void report_missing_queries(const std::string& name, const std::vector<const ReportFragment*>& group,
                            Diagnostics& diagnostics) {
    // Each fragment gets its own error, so every file that names the report is pointed out. One
    // that gave the name explicitly also gets the hint about config fragments.
    for (const ReportFragment* fragment : group) {
        std::string message = fragment->named_explicitly
                                  ? fmt::format(
                                        "report `{}` has no `queries`; a config fragment must name a "
                                        "report that declares `queries:`",
                                        name)
                                  : fmt::format("report `{}` has no `queries`", name);
        push_error(diagnostics, DiagnosticCode::missing_queries, fragment->document->file, std::nullopt,
                   std::move(message));
    }
}

}  // namespace

std::filesystem::path ReportDecl::key_file(const std::string& key) const {
    // A key no fragment declared falls back to the main file, while key_line gives no line for it,
    // so a message then names the file alone.
    if (auto found = declared_in.find(key); found != declared_in.end()) return found->second.file;
    return file;
}

OptionalLine ReportDecl::key_line(const std::string& key) const {
    if (auto found = declared_in.find(key); found != declared_in.end()) return found->second.line;
    return std::nullopt;
}

std::vector<ReportDecl> read_report(const std::vector<ReportFragment>& fragments, Diagnostics& diagnostics) {
    std::map<std::string, std::vector<const ReportFragment*>> groups;
    // The groups hold pointers into `fragments`, which stays unchanged during the call. Within a
    // group the input order is kept, and that order decides which fragment wins a key.
    for (const ReportFragment& fragment : fragments) groups[fragment.name].push_back(&fragment);

    std::vector<ReportDecl> reports;
    reports.reserve(groups.size());
    // The map is ordered by name, so the reports come out sorted by name whatever the order of the
    // fragments.
    for (const auto& [name, group] : groups) {
        std::vector<const ReportFragment*> declaring;
        std::copy_if(group.begin(), group.end(), std::back_inserter(declaring),
                     [](const ReportFragment* f) { return declares_queries(*f); });
        if (declaring.empty()) {
            report_missing_queries(name, group, diagnostics);
            continue;
        }
        // One error names the first two declaring fragments, even if there are more. The report is
        // dropped, since nothing tells which of them should give it its folder and file.
        if (declaring.size() > 1) {
            const ReportFragment& second = *declaring[1];
            push_error(diagnostics, DiagnosticCode::duplicate_report_name, second.document->file,
                       key_line_in(second, "queries"),
                       fmt::format("report `{}` is declared in both {} and {}; report names must be unique "
                                   "project-wide",
                                   name, declaring[0]->document->file.generic_string(),
                                   second.document->file.generic_string()));
            continue;
        }
        reports.push_back(merge_group(name, group, *declaring[0], diagnostics));
    }
    return reports;
}

}  // namespace kiv
