/*
 * Turns the `sources:` lists of parsed YAML documents into one map of sources by name.
 * read_sources_files passes the documents one after another to read_file, which finds the key,
 * turns away the plugin list form and hands the items to a FileReader made for that document. The
 * reader goes down from source to table to column, pushing a diagnostic per problem and reading
 * on, so that one load shows as many problems as it can. Ignored dbt keys gather in the reader and
 * become a single warning, which is why warn_ignored_keys runs after the last item. The map is
 * shared by the documents, so duplicate names are found across files.
 */
#include "kiv-core/src/load/read_sources.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "kiv-core/src/config/sources_file.h"
#include "kiv-core/src/config/yaml_file.h"
#include "kiv-core/src/project/value_checks.h"

namespace kiv {
namespace {

// An accepted dbt key of one level and whether the item gave it.
struct IgnoredKey {
    // Whether the key was present, whatever its value: a key written with a value of the wrong
    // form can still be noted as ignored.
    bool given;
    const char* key;
};

// The keys each level reads, in the order the unknown-key message lists them.
constexpr const char* source_keys =
    "name, description, database, schema, quoting, tags, meta, tables, profile";
constexpr const char* table_keys = "name, identifier, description, quoting, tags, meta, columns";
constexpr const char* column_keys = "name, description, data_type";

// Folds only the letters A to Z, by hand, so the result does not depend on the process locale as
// std::tolower would. Bytes outside ASCII must match exactly. `Id` equals `ID`.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// The accepted text of a given string, or none when it is absent or empty.
const std::string* given_name(const Given<std::string>& name) {
    // Two layers are tested: without the outer value the key was absent, and without the inner one
    // it was given but is not text. The pointer returned below reaches into the item, so it is
    // valid only as long as the item is.
    if (!name || !name->value || name->value->empty()) return nullptr;
    return &*name->value;
}

// Reads the items of one document. Its methods return none or false when an item must be left out,
// and by then the reason has been pushed as an error, so callers only have to skip the item. The
// state kept between items is the set of ignored keys.
class FileReader {
  public:
    // Keeps a reference to the diagnostics, which must outlive the reader. The line of the
    // `sources:` key is kept as the place to report items that have no line of their own.
    FileReader(const YamlDocument& document, OptionalLine sources_line, Diagnostics& diagnostics)
        : file_(document.file), sources_line_(sources_line), diagnostics_(diagnostics) {}

    // One item of the `sources` list; none when the item fails.
    std::optional<Source> read_sources(const SourceItem& item) {
        // Without a map or a name there is no label to word further messages with, so these two
        // checks return at once. Later problems are collected instead.
        if (!item.value) {
            error(sources_line_, "each source must be a map with `name:` and `tables:`");
            return std::nullopt;
        }
        const SourceEntry& entry = *item.value;
        const std::string* name = given_name(entry.name);
        if (!name) {
            error(sources_line_, "every source needs a `name`");
            return std::nullopt;
        }
        // An item whose own line is not known is reported at the `sources:` key, so the messages
        // below still point into the right part of the file.
        const OptionalLine line = item.line ? OptionalLine(item.line) : sources_line_;
        const std::string label = fmt::format("source `{}`", *name);
        Source source;
        source.name = *name;
        source.file = file_;
        source.line = line;

        // Noted before the item is judged, so a source that is dropped further down still adds its
        // ignored keys to the file's warning.
        note_ignored("source", {{entry.loader, "loader"},
                                {entry.loaded_at_field, "loaded_at_field"},
                                {entry.loaded_at_query, "loaded_at_query"},
                                {entry.config, "config"},
                                {entry.overrides, "overrides"},
                                {entry.freshness, "freshness"},
                                {entry.docs, "docs"}});
        // The checks are joined with `&=`, which does not short-circuit: after a first failure the
        // remaining fields are still read and their errors reported. With `&&` a user would see
        // one error per run.
        bool sound = report_unknown_keys(entry.unknown, label, "source", source_keys);
        sound &= string_value(entry.description, label, "description", line, source.description);
        sound &= string_value(entry.database, label, "database", line, source.database);
        sound &= string_value(entry.schema, label, "schema", line, source.schema);
        sound &= string_value(entry.profile, label, "profile", line, source.profile);
        // Quoting, tags and meta report their own errors and fall back to an unset or empty value.
        // They do not touch `sound`, so a mistake in them alone does not drop the source.
        source.quoting = read_quoting(label, line, entry.quoting);
        source.tags = read_tags(entry.tags, label, line);
        source.meta = read_meta(entry.meta, label, line);
        if (entry.tables) sound &= read_tables(*entry.tables, source, label, line);
        if (!sound) return std::nullopt;
        return source;
    }

    // Call once, after the last item. The set has removed repeats and sorted the texts, so
    // `loader` on three sources appears once, as in: source `loader`, table `tests`.
    void warn_ignored_keys(Diagnostics& diagnostics) const {
        if (ignored_.empty()) return;
        std::string list;
        for (const std::string& text : ignored_) list += (list.empty() ? "" : ", ") + text;
        push_warning(diagnostics, DiagnosticCode::source_key_not_supported, file_, sources_line_,
                     "dbt source keys KIV doesn't support yet are ignored: " + list);
    }

  private:
    void error(OptionalLine line, std::string message, DiagnosticCode code = DiagnosticCode::invalid_source) {
        push_error(diagnostics_, code, file_, line, std::move(message));
    }

    // Stores the level together with the key, so `config` on a source and `config` on a table stay
    // two entries in the warning.
    void note_ignored(std::string_view kind, std::initializer_list<IgnoredKey> keys) {
        for (const IgnoredKey& key : keys) {
            if (key.given) ignored_.insert(fmt::format("{} `{}`", kind, key.key));
        }
    }

    // False when there is any.
    bool report_unknown_keys(const std::vector<CapturedKey>& keys, std::string_view label,
                             std::string_view kind, std::string_view read_keys) {
        // The parser has already sorted out the unknown keys. `read_keys` only words the message,
        // so adding a key to that text does not make it accepted.
        for (const CapturedKey& key : keys) {
            push_error(diagnostics_, DiagnosticCode::unknown_key, file_, known_line(key.line),
                       fmt::format("{}: unknown key `{}`; a {} takes {}", label, key.text, kind, read_keys));
        }
        return keys.empty();
    }

    // False when the value is given but is not text.
    bool string_value(const Given<std::string>& value, std::string_view label, std::string_view key,
                      OptionalLine line, std::optional<std::string>& target) {
        // An absent key is fine and leaves the target unset. The target is also untouched on
        // failure, so it holds a value only when text was given.
        if (!value) return true;
        if (!value->value) {
            error(line, fmt::format("{}: `{}` must be a string", label, key));
            return false;
        }
        target = *value->value;
        return true;
    }

    // Reads the three parts independently. A part that is absent or not a boolean stays unset,
    // which is distinct from false, while the other parts keep their values: `database: true` with
    // `schema: 3` gives database true, schema unset and one error.
    SourceQuoting read_quoting(std::string_view label, OptionalLine line, const Given<QuotingEntry>& value) {
        SourceQuoting quoting;
        if (!value) return quoting;
        const auto finding = [&](std::string_view reason) {
            push_source_error(diagnostics_, file_, line, label, reason);
        };
        if (!value->value) {
            finding("`quoting` must be a map of `database`, `schema` and `identifier` to true or false");
            return quoting;
        }
        const QuotingEntry& entry = *value->value;
        const auto part = [&](const Given<bool>& given, std::string_view key, std::optional<bool>& target) {
            if (!given) return;
            if (given->value)
                target = *given->value;
            else
                finding(fmt::format("`quoting.{}` must be true or false", key));
        };
        part(entry.database, "database", quoting.database);
        part(entry.schema, "schema", quoting.schema);
        part(entry.identifier, "identifier", quoting.identifier);
        for (const auto& other : entry.unknown)
            finding(fmt::format("unknown `quoting` key `{}`; use `database`, `schema` or `identifier`",
                                other.name));
        return quoting;
    }

    std::vector<std::string> read_tags(const Given<SourceTags>& value, std::string_view label,
                                       OptionalLine line) {
        if (!value) return {};
        if (!value->value) {
            error(line, fmt::format("{}: `tags` must be a list of strings", label));
            return {};
        }
        // A single string is accepted as a list of one: `tags: daily` gives the same result as
        // `tags: [daily]`.
        if (const auto* one = std::get_if<std::string>(&*value->value)) return {*one};
        // Relies on the list being the only other form. A further alternative in SourceTags would
        // make this throw std::bad_variant_access.
        return std::get<std::vector<std::string>>(*value->value);
    }

    nlohmann::ordered_json read_meta(const Given<nlohmann::ordered_json>& value, std::string_view label,
                                     OptionalLine line) {
        // An absent or invalid `meta` becomes an empty object. A default-constructed JSON value
        // would be null, so callers would have to handle a second kind of empty.
        if (!value) return nlohmann::ordered_json::object();
        if (!value->value) {
            error(line, fmt::format("{}: `meta` must be a map", label));
            return nlohmann::ordered_json::object();
        }
        return *value->value;
    }

    // False when `tables` is not a list or a table name repeats.
    bool read_tables(const Located<Loose<std::vector<SourceTableItem>>>& value, Source& source,
                     std::string_view label, OptionalLine line) {
        if (!value.value) {
            error(line, fmt::format("{}: `tables` must be a list", label));
            return false;
        }
        const std::vector<SourceTableItem>& items = *value.value;
        // Repeated names are looked for in a pass of their own, over the raw items. A repeat is
        // therefore reported even when the first table of that name has other errors and is not
        // stored.
        bool unique = true;
        std::set<std::string> names;
        for (const SourceTableItem& item : items) {
            // Items without a readable name are passed over here because read_table reports them
            // below; an error here would report them twice.
            if (!item.value || !item.value->name || !item.value->name->value) continue;
            const std::string& name = *item.value->name->value;
            // Table names are compared exactly, unlike column names: `Orders` and `orders` are two
            // tables.
            if (!names.insert(name).second) {
                error(item.line ? OptionalLine(item.line) : line,
                      fmt::format("{} declares table `{}` twice", label, name),
                      DiagnosticCode::duplicate_source_table);
                unique = false;
            }
        }
        for (const SourceTableItem& item : items) {
            // Repeats are read too, so that their own errors show, but only the first table that
            // reads without failure is stored. A table that fails is left out without changing the
            // result, so its source is kept with the remaining tables.
            std::optional<SourceTable> table = read_table(item, source.name, line);
            if (table && !find_source_table(source, table->name)) source.tables.push_back(std::move(*table));
        }
        return unique;
    }

    std::optional<SourceTable> read_table(const SourceTableItem& item, const std::string& source_name,
                                          OptionalLine source_line) {
        if (!item.value) {
            error(source_line,
                  fmt::format("source `{}`: each table must be a map with a `name`", source_name));
            return std::nullopt;
        }
        const SourceTableEntry& entry = *item.value;
        const std::string* name = given_name(entry.name);
        if (!name) {
            error(source_line, fmt::format("source `{}`: every table needs a `name`", source_name));
            return std::nullopt;
        }
        // The fallback here is the line of the source, one level nearer than the `sources:` key.
        const OptionalLine line = item.line ? OptionalLine(item.line) : source_line;
        const std::string label = fmt::format("source `{}`, table `{}`", source_name, *name);
        SourceTable table;
        table.name = *name;
        note_ignored("table", {{entry.loaded_at_field, "loaded_at_field"},
                               {entry.loaded_at_query, "loaded_at_query"},
                               {entry.tests, "tests"},
                               {entry.data_tests, "data_tests"},
                               {entry.freshness, "freshness"},
                               {entry.external, "external"},
                               {entry.config, "config"},
                               {entry.docs, "docs"}});
        bool sound = report_unknown_keys(entry.unknown, label, "table", table_keys);
        sound &= string_value(entry.identifier, label, "identifier", line, table.identifier);
        sound &= string_value(entry.description, label, "description", line, table.description);
        table.quoting = read_quoting(label, line, entry.quoting);
        table.tags = read_tags(entry.tags, label, line);
        table.meta = read_meta(entry.meta, label, line);
        if (entry.columns) {
            if (!entry.columns->value) {
                error(line, fmt::format("{}: `columns` must be a list", label));
                sound = false;
            } else {
                // Each column is read even after one has failed. Any failed column drops the whole
                // table, so no table is stored with part of its columns missing.
                for (const SourceColumnItem& column : *entry.columns->value)
                    sound &= read_column(column, label, line, table.columns);
            }
        }
        if (!sound) return std::nullopt;
        return table;
    }

    // False when the column holds its table back.
    bool read_column(const SourceColumnItem& item, std::string_view table_label, OptionalLine line,
                     std::vector<SourceColumn>& columns) {
        // Column items are reported at the table's line, since the item type used here offers no
        // line of its own.
        if (!item) {
            error(line, fmt::format("{}: each column must be a map with a `name`", table_label));
            return false;
        }
        const SourceColumnEntry& entry = *item;
        const std::string* name = given_name(entry.name);
        if (!name) {
            error(line, fmt::format("{}: every column needs a `name`", table_label));
            return false;
        }
        const std::string label = fmt::format("{}, column `{}`", table_label, *name);
        note_ignored("column", {{entry.meta, "meta"},
                                {entry.tags, "tags"},
                                {entry.quote, "quote"},
                                {entry.tests, "tests"},
                                {entry.data_tests, "data_tests"},
                                {entry.constraints, "constraints"},
                                {entry.config, "config"},
                                {entry.docs, "docs"},
                                {entry.granularity, "granularity"}});
        const bool known_keys = report_unknown_keys(entry.unknown, label, "column", column_keys);
        // Compared with the columns stored so far, ignoring ASCII case: after `id`, a column `ID`
        // is a duplicate and the first one stays.
        const bool taken = std::any_of(columns.begin(), columns.end(), [&](const SourceColumn& column) {
            return equal_ignoring_ascii_case(column.name, *name);
        });
        if (taken) {
            error(line, fmt::format("{} declares column `{}` twice", table_label, *name),
                  DiagnosticCode::duplicate_source_column);
            return false;
        }
        SourceColumn column{*name, std::nullopt, std::nullopt};
        if (entry.description && entry.description->value) column.description = *entry.description->value;
        // A type that is no text would otherwise vanish and leave the column unchecked.
        // A type that is no text is reported: dropped silently, the column would go unchecked.
        string_value(entry.data_type, label, "data_type", line, column.data_type);
        // A column with unknown keys is still stored before false is returned. Later columns can
        // then be recognised as repeats of it, and the caller drops the table anyway.
        columns.push_back(std::move(column));
        return known_keys;
    }

    std::filesystem::path file_;
    OptionalLine sources_line_;
    Diagnostics& diagnostics_;
    std::set<std::string> ignored_;
};

// True for an empty list as well, because std::all_of holds when there is nothing to test.
bool all_strings(const Raw& list) {
    return std::all_of(list.items.begin(), list.items.end(),
                       [](const Raw& item) { return item.kind == RawKind::string; });
}

void read_file(const YamlDocument& document, std::map<std::string, Source>& sources,
               Diagnostics& diagnostics) {
    const RawEntry* entry = nullptr;
    for (const RawEntry& candidate : document.node.entries) {
        if (candidate.key.text == "sources") entry = &candidate;
    }
    if (!entry) return;
    const OptionalLine line = known_line(entry->key.line);
    // Tested before the typed parse, so that a list such as `sources: [duckdb]` gets one message
    // pointing to `plugins:` rather than an error for each string that is not a map.
    if (entry->value.kind == RawKind::list && all_strings(entry->value)) {
        push_error(diagnostics, DiagnosticCode::moved_plugin_declaration, document.file, line,
                   "`sources:` declares tables now (dbt's format); list plugin packages under `plugins:` "
                   "instead (e.g. `plugins: [duckdb]`)");
        return;
    }
    auto file = sources_file_from_node(document.node);
    if (!file || !file->sources) return;
    if (!file->sources->value) {
        push_error(diagnostics, DiagnosticCode::invalid_source, document.file, line,
                   "`sources` must be a list of sources, as in dbt: `- name: sales` with `tables:`");
        return;
    }
    FileReader reader(document, line, diagnostics);
    for (const SourceItem& item : *file->sources->value) {
        std::optional<Source> source = reader.read_sources(item);
        if (!source) continue;
        // Only sources that were read without failure are in the map, so a name whose first
        // declaration was dropped can still be taken by a later one. The same check catches
        // repeats within a file and across files.
        if (auto first = sources.find(source->name); first != sources.end()) {
            push_error(diagnostics, DiagnosticCode::duplicate_source, document.file, source->line,
                       fmt::format("source `{}` is also declared in {}; source names must be unique",
                                   source->name, first->second.file.generic_string()));
            continue;
        }
        // The key is copied out first because the source that owns the name is moved in the same
        // call.
        std::string name = source->name;
        sources.emplace(std::move(name), std::move(*source));
    }
    reader.warn_ignored_keys(diagnostics);
}

}  // namespace

// The order of `files` decides which declaration of a repeated name is kept and which is reported.
// The map is ordered by name, so the result does not show the file order.
std::map<std::string, Source> read_sources_files(
    const std::vector<std::shared_ptr<const YamlDocument>>& files, Diagnostics& diagnostics) {
    std::map<std::string, Source> sources;
    for (const auto& document : files) read_file(*document, sources, diagnostics);
    return sources;
}

}  // namespace kiv
