/*
 * Turns the list of files found for lookups into declared lookups. Files are first grouped by
 * name, so that a data file and a YAML file of one name form a single lookup, the YAML acting as
 * its config; a YAML file alone carries the rows itself. Each group then passes the duplicate
 * check, the name check and the reading of its YAML, in that order. A group that fails is reported
 * and left out, and the others go on. Data files are not opened here.
 */
#include "kiv-core/src/lookups/lookup_declarations.h"

#include <algorithm>
#include <optional>

#include "kiv-core/src/config/yaml_file.h"
#include "lib/text/ascii.h"
#include "lib/text/utf8.h"

namespace kiv {
namespace {

enum class FileKind : std::uint8_t { data, yaml, ignored };

FileKind file_kind(const std::filesystem::path& path) {
    const std::string extension = lower_extension(path);
    if (extension == "csv" || extension == "xls" || extension == "xlsx" || extension == "json" ||
        extension == "jsonl")
        return FileKind::data;
    if (extension == "yml" || extension == "yaml") return FileKind::yaml;
    return FileKind::ignored;
}

// generic_string writes forward slashes on every platform, so messages read the same everywhere.
std::string shown(const std::filesystem::path& path) { return ::text::to_utf8_lossy(path.generic_string()); }

void push_invalid(Diagnostics& diagnostics, const std::filesystem::path& file, OptionalLine line,
                  std::string message) {
    push_error(diagnostics, DiagnosticCode::invalid_lookup, file, line, std::move(message));
}

// The first entry wins when a key is repeated. The result points into `map` and is valid only as
// long as its entries are.
const RawEntry* find_entry(const Raw& map, std::string_view key) {
    for (const auto& entry : map.entries) {
        if (entry.key.text == key) return &entry;
    }
    return nullptr;
}

// Only the first file of each kind is kept as a path; the counts show whether there were more.
struct Group {
    std::vector<std::filesystem::path> files;  // every file of the name, ignored kinds too
    std::optional<std::filesystem::path> data_file;
    std::optional<std::filesystem::path> yaml_file;
    std::size_t data_count = 0;
    std::size_t yaml_count = 0;
};

// The checks of a config that the reader could read, each finding reported; false when any
// was found.
class ConfigCheck {
  public:
    ConfigCheck(const std::filesystem::path& file, const Raw& node, bool has_data_file,
                Diagnostics& diagnostics)
        : file_(file), node_(node), has_data_file_(has_data_file), diagnostics_(diagnostics) {}

    // Goes on after a finding, so one run reports them all. On false, `lookup` may be half filled
    // and must be dropped, as declare does. clean_ is not reset, so an object serves for one call.
    bool apply(const LookupConfig& config, Lookup& lookup) {
        unknown_keys(config);
        if (config.columns) columns(*config.columns, lookup);
        // The outer optional tells whether the key was given, the inner value whether it could be
        // read; `load` below has the same two levels.
        if (config.sheet && *config.sheet && has_data_file_) lookup.sheet = **config.sheet;
        if (config.load) {
            if (*config.load)
                lookup.load = **config.load;
            else
                report(config.load->error().line, "`load` must be auto, inline or temp_table");
        }
        // Without a data file the rows must come from this file. Only their presence is checked
        // here; load_lookup_file refuses rows that are not a list.
        if (!has_data_file_) {
            if (config.rows)
                lookup.rows = *config.rows;
            else
                report(std::nullopt, "a .yml lookup written as a map needs `rows:`");
        }
        return clean_;
    }

  private:
    // Findings of this class go through here, so that clean_ turns false with each one.
    void report(OptionalLine line, std::string message) {
        push_invalid(diagnostics_, file_, line, std::move(message));
        clean_ = false;
    }

    void unknown_keys(const LookupConfig& config) {
        std::vector<CapturedKey> keys = config.unknown;
        // `rows` has no place beside a data file, nor `sheet` without one. Both have fields of
        // their own in the config, so a misplaced one is added to the unknown keys here.
        const std::string_view misplaced = has_data_file_ ? "rows" : "sheet";
        const bool given = has_data_file_ ? config.rows.has_value() : config.sheet.has_value();
        if (given) {
            const RawEntry* entry = find_entry(node_, misplaced);
            keys.push_back(CapturedKey{std::string(misplaced), entry == nullptr ? 0 : entry->key.line});
        }
        std::stable_sort(keys.begin(), keys.end(),
                         [](const CapturedKey& a, const CapturedKey& b) { return a.line < b.line; });
        const std::string_view rows = has_data_file_ ? "" : ", rows";
        for (const auto& key : keys) {
            report(key.line == 0 ? OptionalLine() : OptionalLine(key.line),
                   "unknown key `" + key.text + "` in lookup config (expected: columns, sheet, load" +
                       std::string(rows) + ")");
        }
    }

    void columns(const Loose<LookupColumns>& columns, Lookup& lookup) {
        if (!columns) {
            report(columns.error().line, "`columns` must map column names to types");
            return;
        }
        // The raw node is needed for the message, which quotes the type as it was written.
        const RawEntry* map = find_entry(node_, "columns");
        for (const auto& entry : columns->entries) {
            if (entry.value) {
                lookup.columns[entry.name] = *entry.value;
                continue;
            }
            // Only a text that names no type is reported; a value of another kind is left alone.
            const RawEntry* column = map == nullptr ? nullptr : find_entry(map->value, entry.name);
            // `price: money` is reported, while `price: [a]` is passed over: the column stays
            // undeclared and is read as string.
            if (column == nullptr || column->value.kind != RawKind::string) continue;
            report(entry.line, "column `" + entry.name + "` has type `" + column->value.text +
                                   "`; use string, integer, number, boolean or date");
        }
    }

    const std::filesystem::path& file_;
    const Raw& node_;
    bool has_data_file_;
    Diagnostics& diagnostics_;
    bool clean_ = true;
};

// Gives nothing when the YAML file cannot be used. The group must hold a data file or a YAML file,
// which the caller ensures by skipping groups with neither; the dereference of yaml_file relies on
// it.
std::optional<Lookup> declare(const std::filesystem::path& project_folder, const std::string& name,
                              const Group& group, Diagnostics& diagnostics) {
    Lookup lookup;
    lookup.name = name;
    lookup.file = group.data_file ? *group.data_file : *group.yaml_file;
    // A data file without a config is complete as it is: no declared types, no sheet, automatic
    // load.
    if (!group.yaml_file) return lookup;

    const std::filesystem::path& file = *group.yaml_file;
    auto document = read_yaml_file(project_folder / file, file, diagnostics);
    // No report is added here, as read_yaml_file was handed the diagnostics.
    if (!document) return std::nullopt;
    auto config = lookup_config_from_node(document->node);
    if (!config) {
        if (group.data_file) {
            push_invalid(diagnostics, file, std::nullopt,
                         "a lookup config must be a map (`columns`, `sheet`, `load`)");
            return std::nullopt;
        }
        // A bare list is accepted only without a data file; the whole document is then the rows.
        if (document->node.kind == RawKind::list) {
            lookup.rows = std::move(document->json);
            return lookup;
        }
        push_invalid(
            diagnostics, file, std::nullopt,
            "a .yml lookup is a list of rows, or a map with `rows:` (and optional `columns`, `load`)");
        return std::nullopt;
    }
    ConfigCheck check(file, document->node, group.data_file.has_value(), diagnostics);
    if (!check.apply(*config, lookup)) return std::nullopt;
    return lookup;
}

}  // namespace

std::string lower_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // "a.b.CSV" gives "csv", "data." gives an empty text, and so does ".csv", whose only dot
    // starts the name.
    if (dot == std::string::npos || dot == 0) return "";
    return text::ascii_lower(std::string_view(name).substr(dot + 1));
}

bool lookup_name_regex(std::string_view name) {
    // Plain ASCII ranges do not depend on the locale, and bytes outside ASCII fail.
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    // The empty test must come first: name[0] and begin() + 1 both need a character.
    if (name.empty() || !letter(name[0])) return false;
    return std::all_of(name.begin() + 1, name.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

bool is_lookup_data_file(const std::filesystem::path& path) { return file_kind(path) == FileKind::data; }

bool is_yaml_file(const std::filesystem::path& path) { return file_kind(path) == FileKind::yaml; }

std::string lookup_name_of(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // "sales.2024.csv" gives "sales.2024", which the name rule later refuses for its dot.
    return ::text::to_utf8_lossy(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
}

std::map<std::string, Lookup> parse_lookup_config(const std::filesystem::path& project_folder,
                                                  const std::vector<std::filesystem::path>& files,
                                                  Diagnostics& diagnostics) {
    // The map orders groups by name, and so their diagnostics. Names differ by case: Sales.csv and
    // sales.csv are two lookups.
    std::map<std::string, Group> groups;
    for (const auto& file : files) {
        Group& group = groups[lookup_name_of(file)];
        group.files.push_back(file);
        switch (file_kind(file)) {
            case FileKind::data:
                if (group.data_count++ == 0) group.data_file = file;
                break;
            case FileKind::yaml:
                if (group.yaml_count++ == 0) group.yaml_file = file;
                break;
            case FileKind::ignored:
                break;
        }
    }
    std::map<std::string, Lookup> lookups;
    for (const auto& [name, group] : groups) {
        // A name with only ignored files, such as notes.txt, is skipped without a message.
        if (group.data_count == 0 && group.yaml_count == 0) continue;
        // Two of one kind clash: a.csv with a.xlsx, or a.yml with a.yaml. One of each, a.csv with
        // a.yml, is the normal pair.
        if (group.data_count >= 2 || group.yaml_count >= 2) {
            std::string listed;
            for (const auto& file : group.files) listed += (listed.empty() ? "" : ", ") + shown(file);
            // files[1] exists, since two files of one kind were counted.
            push_error(diagnostics, DiagnosticCode::duplicate_lookup, group.files[1], std::nullopt,
                       "lookup `" + name + "` is defined more than once: " + listed);
            continue;
        }
        if (!lookup_name_regex(name)) {
            push_invalid(
                diagnostics, group.files[0], std::nullopt,
                "lookup name `" + name + "` must be letters, digits and `_`, not starting with a digit");
            continue;
        }
        if (auto lookup = declare(project_folder, name, group, diagnostics))
            lookups.emplace(name, std::move(*lookup));
    }
    return lookups;
}

}  // namespace kiv
