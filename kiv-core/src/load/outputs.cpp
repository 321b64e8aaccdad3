/*
 * Turns the JSON of one output entry into an `Output`, checking each key on the way. The entry
 * becomes a config node, which output_from_node sorts into known keys and unknown ones, and the
 * reader's methods then each fill their part of the result. The format is settled first, because
 * the default options and the template and extension checks depend on it. A bad value becomes a
 * finding in the sinks and reading goes on, so the caller gets an `Output` even from a faulty
 * entry. Profiles and formats in use are noted in the sinks along the way.
 */
#include "kiv-core/src/load/outputs.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/config/json_to_node.h"
#include "kiv-core/src/config/output.h"
#include "kiv-core/src/load/profile_refs.h"
#include "kiv-protocol/src/options/text_helpers.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

// Keys with a meaning of their own in an output. The project's options for a format can't supply
// them, so read_options leaves them out.
constexpr std::array<std::string_view, 7> output_keys = {"name",        "format",   "queries",  "when",
                                                         "destination", "template", "extension"};

bool is_output_key(std::string_view key) {
    return std::find(output_keys.begin(), output_keys.end(), key) != output_keys.end();
}

// There are two levels to look through: the outer one is empty when the key is absent, the inner
// one when its value couldn't be read as a T. Both give null here, so a caller that reports bad
// values must also test the outer level.
template <typename T>
const T* valid(const Plain<T>& value) {
    return value && *value ? &**value : nullptr;
}

// Only ASCII letters count, whatever the locale. `a_1` passes; an empty name, `1a` and `a-b`
// don't.
bool is_identifier(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool has_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text::white_space_length_at(text, i) > 0) return true;
    }
    return false;
}

// Holds references to the sinks, file and queries and a view of the label, so a reader mustn't
// outlive the arguments it was made from.
class OutputReader {
  public:
    OutputReader(OutputSinks& sinks, std::string_view label, const std::filesystem::path& file,
                 const std::vector<const Query*>& queries)
        : sinks_(sinks), label_(label), file_(file), queries_(queries) {}

    Output read(const nlohmann::ordered_json& json) {
        Output output;
        const Raw node = json_to_node(json);
        auto entry = output_from_node(node, 0);
        // Without an entry the caller gets a default `Output`, and the reader has recorded
        // nothing, not even a format in use.
        if (!entry) return output;
        const OutputEntry& e = *entry;
        if (const std::string* format = valid(e.format))
            output.format = *format;
        else if (e.format)
            // Reading it as csv silently would write a file the user never asked for.
            field_error("`format` must be a format name (a string); the output is written as csv");
        // The first output to use a format is the one remembered, with its label and file. An
        // output with a missing or bad `format` counts under the default one, and `message` isn't
        // noted at all.
        if (output.format != "message" && !sinks_.used_formats.contains(output.format))
            sinks_.used_formats.emplace(output.format, FormatUse{std::string(label_), file_});
        read_options(e, output);
        read_destinations(e, output);
        if (e.template_) read_template(*e.template_, output);
        read_extension(e, output);
        read_name(e, output);
        read_when(e, output);
        // The names come from the queries the caller passed in, not from the entry; the key only
        // decides whether `output.queries` is set.
        if (valid(e.queries)) {
            std::vector<std::string> names;
            for (const Query* query : queries_) names.push_back(query->name);
            output.queries = std::move(names);
        }
        // This must follow read_extension. An extension of `\"\"` or `false` is reported too,
        // since it is set, though empty.
        if (output.format == "xlsx" && output.extension)
            option_error("`extension` doesn't apply to xlsx (Excel only opens .xlsx workbooks)");
        return output;
    }

  private:
    void field_error(std::string message) {
        push_error(sinks_.diagnostics, DiagnosticCode::invalid_field, file_, std::nullopt,
                   fmt::format("{}: {}", label_, message));
    }
    void option_error(std::string_view message) {
        push_output_option_error(sinks_.diagnostics, file_, label_, message);
    }
    void template_error(std::string_view message) {
        push_template_error(sinks_.diagnostics, file_, label_, message);
    }

    // The entry's own options go in first and win over the project's for that format. With
    // {delimiter: x} in the entry and {delimiter: y, header: false} in the project, the output
    // gets delimiter x and header false.
    void read_options(const OutputEntry& e, Output& output) {
        // A key that isn't known is taken as an option of the format, so a misspelt key gets no
        // finding here.
        for (const auto& option : e.unknown) output.options[option.name] = option.value;
        auto defaults = sinks_.format_options.find(output.format);
        if (defaults == sinks_.format_options.end() || !defaults->is_object()) return;
        for (const auto& [key, value] : defaults->items()) {
            if (is_output_key(key) || output.options.contains(key)) continue;
            output.options[key] = value;
        }
    }

    void read_destinations(const OutputEntry& e, Output& output) {
        if (!e.destination) return;
        if (!*e.destination) {
            field_error("`output.destination` must be a map or a list of maps");
            return;
        }
        // A single map and a list of one give the same result.
        if (const auto* single = std::get_if<DestinationEntry>(&**e.destination)) {
            if (auto destination = read_destination(*single))
                output.destinations.push_back(std::move(*destination));
            return;
        }
        const auto& list = std::get<std::vector<Loose<DestinationEntry>>>(**e.destination);
        if (list.empty()) {
            field_error(
                "`output.destination` is an empty list; name at least one destination, or remove it to keep "
                "the "
                "output in target/");
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            // A bad entry is reported and skipped while the others are kept, so positions in
            // `output.destinations` may differ from those in the list. Messages count from 1.
            if (!list[i]) {
                field_error(fmt::format("`output.destination` entry {} must be a map", i + 1));
                continue;
            }
            if (auto destination = read_destination(*list[i]))
                output.destinations.push_back(std::move(*destination));
        }
    }

    // Only a missing or bad `profile` drops the destination. A bad `path` or `attach` is reported
    // and left unset.
    std::optional<Destination> read_destination(const DestinationEntry& entry) {
        const std::string* profile = valid(entry.profile);
        if (!profile) {
            field_error("`output.destination` needs a `profile:` naming a profiles.yml entry");
            return std::nullopt;
        }
        Destination destination;
        destination.profile = *profile;
        if (entry.path) {
            if (*entry.path)
                destination.path = **entry.path;
            else
                field_error(fmt::format("destination `{}`: `path` must be a string", *profile));
        }
        note_destination_profile(sinks_.profile_refs, *profile, file_);
        // As with outputs, unknown keys become options, here of the destination.
        for (const auto& option : entry.unknown) destination.options[option.name] = option.value;
        if (entry.attach) {
            if (!*entry.attach) {
                field_error(fmt::format("destination `{}`: `attach` must be an output name or a list of them",
                                        *profile));
            } else if (const auto* one = std::get_if<std::string>(&**entry.attach)) {
                destination.attach = {*one};
            } else {
                // The reader sees one output at a time, so whether these names belong to real
                // outputs isn't checked here.
                destination.attach = std::get<std::vector<std::string>>(**entry.attach);
            }
        }
        return destination;
    }

    void read_template(const Loose<TemplateEntry>& value, Output& output) {
        // Reading goes on after this, so problems inside the template are reported as well.
        if (output.format != "xlsx") option_error("`output.template` only applies to the xlsx format");
        // An unknown key beside `file` also rejects the template, and `output.template_` then
        // stays unset.
        if (!value || !valid(value->file) || !value->unknown.empty()) {
            template_error("`output.template` needs a `file:`");
            return;
        }
        OutputTemplate result;
        result.file = *valid(value->file);
        if (value->bindings) {
            if (!*value->bindings) {
                template_error("`output.template.bindings` must be a list");
            } else {
                const auto& bindings = **value->bindings;
                // Messages use the position in the list as written, from 1, which may differ from
                // the place in `result.bindings` once a binding has been left out.
                for (std::size_t i = 0; i < bindings.size(); ++i) {
                    if (auto binding = read_binding(bindings[i], i + 1))
                        result.bindings.push_back(std::move(*binding));
                }
            }
        }
        output.template_ = std::move(result);
    }

    bool uses_query(const std::string& name) const {
        return std::any_of(queries_.begin(), queries_.end(), [&](const Query* q) { return q->name == name; });
    }

    // Only an item that isn't a map or has no usable `sheet` is dropped. Other problems are
    // reported and the binding is still returned, so a template can hold bindings that have
    // findings.
    std::optional<TemplateBinding> read_binding(const Loose<TemplateBindingEntry>& item, std::size_t n) {
        if (!item) {
            template_error(fmt::format("template binding {} must be a map", n));
            return std::nullopt;
        }
        for (const CapturedKey& key : item->unknown)
            template_error(fmt::format("template binding {} has unknown key `{}`", n, key.text));
        const std::string* sheet = valid(item->sheet);
        if (!sheet) {
            template_error(fmt::format("template binding {} needs a `sheet:`", n));
            return std::nullopt;
        }
        TemplateBinding binding;
        binding.sheet = *sheet;
        // A value of the wrong type reads as absent without a message of its own; the checks on
        // the binding's form then treat the key as missing.
        auto text = [](const Plain<std::string>& v) {
            return valid(v) ? std::optional<std::string>(*valid(v)) : std::nullopt;
        };
        binding.query = text(item->query);
        binding.anchor = text(item->anchor);
        binding.cell = text(item->cell);
        binding.value = text(item->value);
        binding.column = text(item->column);
        if (const bool* header = valid(item->header)) binding.header = *header;
        if (const auto* columns = valid(item->columns)) binding.columns = *columns;
        if (binding.query && !uses_query(*binding.query)) {
            template_error(
                fmt::format("template binding {} uses query `{}`, which isn't one of this Binding's queries",
                            n, *binding.query));
        }
        // An absent key keeps the default silently; 0 or a value of the wrong type is reported and
        // keeps it too.
        if (item->result_index) {
            const std::uint64_t* index = valid(item->result_index);
            if (index && *index >= 1)
                binding.result_index = *index;
            else
                template_error(fmt::format("template binding {}: `result_index` must be 1 or more", n));
        }
        // `cell` alone decides which kind of binding this is, and so which other keys may go with
        // it.
        if (binding.cell)
            check_single_cell(binding, n);
        else
            check_table_block(binding, n);
        return binding;
    }

    // `b.cell` must be set, as it's read without a check. The tests are independent, so one
    // binding can get several findings.
    void check_single_cell(const TemplateBinding& b, std::size_t n) {
        if (!parse_cell_reference(*b.cell))
            template_error(
                fmt::format("template binding {}: `cell` `{}` isn't a valid cell reference", n, *b.cell));
        // `value` alone passes, and so does `query` with `column`. `query` alone, `value` with
        // either of the others, or none of the three fits neither form.
        const bool value_form = b.value && !b.query && !b.column;
        const bool query_form = b.query && b.column && !b.value;
        if (!value_form && !query_form) {
            template_error(
                fmt::format("template binding {}: a single-cell binding needs exactly one of `value` or "
                            "`query` + `column`",
                            n));
        }
        if (b.anchor || b.columns) {
            template_error(fmt::format(
                "template binding {}: `anchor`/`columns` apply to table blocks, not single cells", n));
        }
    }

    // `anchor` is optional and only checked when given, so a `query` alone is enough for a table
    // block.
    void check_table_block(const TemplateBinding& b, std::size_t n) {
        if (!b.query) {
            template_error(fmt::format(
                "template binding {}: a table block needs a `query` (or use `cell` for a single cell)", n));
        }
        if (b.anchor && !parse_cell_reference(*b.anchor)) {
            template_error(
                fmt::format("template binding {}: `anchor` `{}` isn't a valid cell reference", n, *b.anchor));
        }
        if (b.value || b.column) {
            template_error(fmt::format(
                "template binding {}: `value`/`column` apply to single-cell bindings (add `cell`)", n));
        }
    }

    void read_extension(const OutputEntry& e, Output& output) {
        if (!e.extension || !*e.extension) return;
        const Loose<StringOrBool>& value = **e.extension;
        const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
        const bool* flag = value ? std::get_if<bool>(&*value) : nullptr;
        // `false` means the same as an empty string: a set extension with no text, unlike an unset
        // one. `true` falls through to the error below.
        if (flag && !*flag) {
            output.extension = "";
            return;
        }
        if (!text) {
            option_error("`extension` must be a string (`aba`), or `\"\"`/`false` for none");
            return;
        }
        std::string_view rest = *text;
        // Just one leading dot goes, so `.aba` and `aba` both give `aba`, while the inner dot of
        // `tar.gz` stays.
        if (rest.starts_with('.')) rest.remove_prefix(1);
        if (rest.find('/') != std::string_view::npos || rest.find('\\') != std::string_view::npos ||
            has_white_space(rest)) {
            option_error("`extension` must be a file extension like `aba` (no path, no spaces)");
        }
        output.extension = std::string(rest);
    }

    // A name that fails the check is reported and the output stays unnamed.
    void read_name(const OutputEntry& e, Output& output) {
        if (!e.name) return;
        if (const std::string* name = valid(e.name); name && is_identifier(*name)) {
            output.name = *name;
            return;
        }
        field_error("output `name` must be an identifier (letters, digits, `_`)");
    }

    void read_when(const OutputEntry& e, Output& output) {
        if (!e.when) return;
        if (!*e.when) {
            field_error("`when` must be a Jinja expression (a string)");
            return;
        }
        // `when` is kept as expression text, so a plain boolean is turned into the matching word.
        if (const auto* text = std::get_if<std::string>(&**e.when))
            output.when = *text;
        else
            output.when = std::get<bool>(**e.when) ? "true" : "false";
    }

    OutputSinks& sinks_;
    std::string_view label_;
    const std::filesystem::path& file_;
    const std::vector<const Query*>& queries_;
};

}  // namespace

// Each call makes its own reader, so only the sinks carry anything from one output to the next,
// such as which formats were already seen.
Output read_outputs(OutputSinks& sinks, const nlohmann::ordered_json& entry, std::string_view label,
                    const std::filesystem::path& file, const std::vector<const Query*>& queries) {
    return OutputReader(sinks, label, file, queries).read(entry);
}

}  // namespace kiv
