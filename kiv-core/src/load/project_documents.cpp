/*
 * Reads each walked YAML file and sorts it into the lists of ProjectDocuments by its path and its
 * top-level keys. classify_project_files enters the project document by hand, then gives the other
 * files to one Classifier, which writes to the result and the diagnostics through references.
 * Section keys such as `plugins` and `sources` are dealt with first, and the keys left over decide
 * through kind_of what else the file is. One file can therefore land in several lists, which share
 * the same document.
 */
#include "kiv-core/src/load/project_documents.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "kiv-core/src/load/field_helpers.h"
#include "kiv-core/src/load/key_line.h"
#include "kiv-core/src/project/value_checks.h"
#include "kiv-core/src/render/file_texts.h"

namespace kiv {
namespace {

// Keys outside this list are reported by read_report_fragment. The size is written out, so adding
// a key means raising the 14 as well.
constexpr std::array<std::string_view, 14> report_keys = {
    "name", "description", "meta", "tags",       "queries",  "output",   "profile",
    "sets", "default_set", "vars", "var_schema", "schedule", "timezone", "locale"};

// Gives the first entry with that key, or null. The pointer goes into `map`, so it is good only
// while the document lives.
const RawEntry* find_entry(const Raw& map, std::string_view key) {
    for (const RawEntry& entry : map.entries) {
        if (entry.key.text == key) return &entry;
    }
    return nullptr;
}

bool has_key(const Raw& map, std::string_view key) { return find_entry(map, key) != nullptr; }

bool map_holds_any(const Raw& node, std::initializer_list<std::string_view> keys) {
    if (node.kind != RawKind::map) return false;
    return std::any_of(keys.begin(), keys.end(), [&](std::string_view key) { return has_key(node, key); });
}

bool is_schedules_list(const Raw& root) {
    // all_of is true for no items, so without this test an empty list would pass as schedules; it
    // is reported as unrecognised instead.
    if (root.items.empty()) return false;
    return std::all_of(root.items.begin(), root.items.end(), [](const Raw& item) {
        return map_holds_any(item, {"name", "select", "report"});
    });
}

// A Set may have no value at all, or be a map of nothing but these three keys. An empty map passes
// too, since all_of holds for no entries.
bool is_sets_value(const Raw& value) {
    if (value.kind == RawKind::null) return true;
    if (value.kind != RawKind::map) return false;
    return std::all_of(value.entries.begin(), value.entries.end(), [](const RawEntry& entry) {
        return entry.key.text == "profile" || entry.key.text == "vars" || entry.key.text == "locale";
    });
}

bool lies_under_reports(const std::string& label) { return label.starts_with("reports/"); }

std::string file_name_of(const std::string& label) {
    const std::size_t slash = label.rfind('/');
    return slash == std::string::npos ? label : label.substr(slash + 1);
}

enum class Kind { report_fragment, timings, sets, unrecognised };

// The order of the tests settles files that fit several kinds, with the path before the content.
// `remaining` must not be empty, or the first all_of would make the file a timings document;
// classify returns before that.
Kind kind_of(const std::string& label, const std::vector<const RawEntry*>& remaining) {
    if (lies_under_reports(label)) return Kind::report_fragment;
    if (file_name_of(label) == "timings.yml") return Kind::timings;
    // Every value must look like a timing: `morning: {cron: ...}` beside `night: {every: ...}`
    // passes, while one key of another shape sends the file on to the next tests.
    if (std::all_of(remaining.begin(), remaining.end(), [](const RawEntry* entry) {
            return map_holds_any(entry->value, {"cron", "every", "rrule"});
        }))
        return Kind::timings;
    // One such key is enough. It is tested before Sets because a file with just `queries: {}`
    // would pass as a Set too, its value being an empty map.
    if (std::any_of(remaining.begin(), remaining.end(), [](const RawEntry* entry) {
            return entry->key.text == "queries" || entry->key.text == "name";
        }))
        return Kind::report_fragment;
    const bool all_sets = std::all_of(remaining.begin(), remaining.end(),
                                      [](const RawEntry* entry) { return is_sets_value(entry->value); });
    // Empty values prove little: a file with only `a:` and `b:` passes all_sets, so at least one
    // real map is required.
    const bool any_map = std::any_of(remaining.begin(), remaining.end(),
                                     [](const RawEntry* entry) { return entry->value.kind == RawKind::map; });
    if (all_sets && any_map) return Kind::sets;
    return Kind::unrecognised;
}

// Borrows both the result and the diagnostics, which must outlive it. Documents are appended as
// they come, so the lists keep the order of the classify calls.
class Classifier {
  public:
    Classifier(ProjectDocuments& documents, Diagnostics& diagnostics)
        : documents_(documents), diagnostics_(diagnostics) {}

    void classify(const ProjectDocument& document, const std::string& label) {
        const Raw& root = document->node;
        // Noted apart from the file's kind, so a file with both `sources` and report keys goes
        // into both lists.
        if (root.kind == RawKind::map && has_key(root, "sources"))
            documents_.sources_documents.push_back(document);
        switch (root.kind) {
            case RawKind::null:
                return;
            case RawKind::list:
                if (is_schedules_list(root))
                    documents_.schedules_documents.push_back(document);
                else
                    unrecognised(*document);
                return;
            case RawKind::map:
                break;
            default:
                unrecognised(*document);
                return;
        }
        // The pointer reaches into the document's own tree and stays valid because the shared
        // document is stored beside it.
        if (const RawEntry* plugins = find_entry(root, "plugins"))
            documents_.plugin_documents.push_back({document, &plugins->value});
        const bool dependencies_file = label == "dependencies.yml" || label == "packages.yml";
        // The finding doesn't end the work on the file. remaining_keys leaves `packages` out, so
        // the key isn't reported a second time as an unknown report key.
        if (!dependencies_file && has_key(root, "packages")) {
            push_error(diagnostics_, DiagnosticCode::misplaced_packages, document->file,
                       find_key_line(document->text, "packages"),
                       "`packages:` goes in dependencies.yml or packages.yml at the project root");
        }
        if (dependencies_file) {
            for (std::string_view key : {"formats", "destinations"}) {
                if (has_key(root, key)) report_moved_plugin_key(*document, key, diagnostics_);
            }
        }
        std::vector<const RawEntry*> remaining = remaining_keys(root, dependencies_file);
        // A file made only of section keys is finished here, without the warning about
        // unrecognised content.
        if (remaining.empty()) return;
        switch (kind_of(label, remaining)) {
            case Kind::report_fragment:
                read_report_fragment(document, remaining);
                return;
            case Kind::timings:
                documents_.timings_documents.push_back(document);
                return;
            case Kind::sets:
                documents_.sets_documents.push_back(document);
                return;
            case Kind::unrecognised:
                unrecognised(*document);
                return;
        }
    }

  private:
    // Leaves out the keys that classify has dealt with. `version` goes only beside `sources`:
    // `version` and `sources` together leave nothing, while `version` alone stays and is judged
    // like any other key.
    static std::vector<const RawEntry*> remaining_keys(const Raw& root, bool dependencies_file) {
        const bool has_sources = has_key(root, "sources");
        std::vector<const RawEntry*> remaining;
        for (const RawEntry& entry : root.entries) {
            const std::string& key = entry.key.text;
            if (key == "packages" || key == "plugins" || key == "sources") continue;
            if (has_sources && key == "version") continue;
            // `extensions` declares a project's companion extensions in the dependencies file.
            if (dependencies_file && (key == "formats" || key == "destinations" || key == "extensions"))
                continue;
            remaining.push_back(&entry);
        }
        return remaining;
    }

    void unrecognised(const YamlDocument& document) {
        push_warning(diagnostics_, DiagnosticCode::unrecognized_yaml, document.file, std::nullopt,
                     "not recognised as report, Set, plugin or schedule config; ignored");
    }

    // Unknown keys are reported but don't by themselves keep the fragment out; values that can't
    // be decoded or a missing name do. The fragment is added only at the end, so the list holds no
    // half-filled ones.
    void read_report_fragment(const ProjectDocument& document,
                              const std::vector<const RawEntry*>& remaining) {
        const OptionalFile file = document->file;
        ReportFragment fragment;
        for (const RawEntry* entry : remaining) {
            fragment.keys.push_back({entry->key.text, entry->key.line});
            if (std::find(report_keys.begin(), report_keys.end(), entry->key.text) == report_keys.end()) {
                push_error(diagnostics_, DiagnosticCode::unknown_key, file, known_line(entry->key.line),
                           fmt::format("unknown report key `{}`", entry->key.text));
            }
        }
        auto values = report_from_node(document->node);
        if (!values) {
            push_error(diagnostics_, DiagnosticCode::invalid_report, file, values.error().line,
                       values.error().message);
            return;
        }
        fragment.values = std::move(*values);
        fragment.folder = report_folder_of(document->file.generic_string());
        const Given<std::string>& name = fragment.values.name;
        // A written name wins, and an empty one is an error instead of falling back to the folder.
        // Without the key, reports/sales/eu/a.yml is named `eu`, while reports/a.yml has no folder
        // below the first and must have `name:`.
        if (name) {
            if (!name->value || name->value->empty()) {
                push_error(diagnostics_, DiagnosticCode::invalid_field, file, known_line(name->line),
                           "`name` must be a non-empty string");
                return;
            }
            fragment.name = *name->value;
            fragment.named_explicitly = true;
        } else if (fragment.folder.empty()) {
            push_error(diagnostics_, DiagnosticCode::missing_field, file, std::nullopt,
                       "a report outside a report folder needs an explicit `name:`");
            return;
        } else {
            fragment.name = fragment.folder.back();
        }
        fragment.document = document;
        documents_.report_fragments.push_back(std::move(fragment));
    }

    ProjectDocuments& documents_;
    Diagnostics& diagnostics_;
};

}  // namespace

// Each slash closes one part, so the text after the last slash, the file name, isn't added.
// `a.yml` gives no parts, and the test before erase is needed because there is then no first
// element to remove.
std::vector<std::string> report_folder_of(const std::string& label) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t slash; (slash = label.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(label.substr(start, slash - start));
    if (!parts.empty()) parts.erase(parts.begin());
    return parts;
}

ProjectDocuments classify_project_files(const ProjectDocument& project_document,
                                        const std::vector<WalkedFile>& yaml_files, FileTexts& texts,
                                        Diagnostics& diagnostics) {
    ProjectDocuments documents;
    const Raw& root = project_document->node;
    const RawEntry* plugins = root.kind == RawKind::map ? find_entry(root, "plugins") : nullptr;
    // Entered even without a `plugins` key, so readers of this list must expect a null pointer
    // here. The entries that classify adds have one set.
    documents.plugin_documents.push_back({project_document, plugins ? &plugins->value : nullptr});
    if (root.kind == RawKind::map && has_key(root, "sources"))
        documents.sources_documents.push_back(project_document);

    // The project document isn't passed to the classifier, which would judge its keys as those of
    // a report or a Set.
    Classifier classifier(documents, diagnostics);
    for (const WalkedFile& walked : yaml_files) {
        auto document = read_yaml_file(walked.path, walked.label, diagnostics);
        // A file that couldn't be read is left out, and the others are still sorted.
        if (!document) continue;
        // Must come before the std::move on the next line, which takes the text away along with
        // the rest of the document.
        texts.keep(walked.path, document->text);
        classifier.classify(std::make_shared<const YamlDocument>(std::move(*document)), walked.label);
    }
    return documents;
}

}  // namespace kiv
