#pragma once
// One output map of a report: format, queries, destinations and workbook template.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/fields.h"

namespace kiv {

using StringOrBool = OneOf<std::string, bool>;
using Attach = OneOf<std::string, std::vector<std::string>>;

struct DestinationEntry {
    Plain<std::string> profile;
    Plain<std::string> path;
    Plain<Attach> attach;
    std::vector<Named<nlohmann::ordered_json>> unknown;
};

using DestinationEntries = OneOf<DestinationEntry, std::vector<Loose<DestinationEntry>>>;

struct TemplateBindingEntry {
    Plain<std::string> sheet;
    Plain<std::string> query;
    Plain<std::uint64_t> result_index;
    Plain<std::string> anchor;
    Plain<bool> header;
    Plain<std::vector<std::string>> columns;
    Plain<std::string> cell;
    Plain<std::string> value;
    Plain<std::string> column;
    std::vector<CapturedKey> unknown;
};

struct TemplateEntry {
    Plain<std::string> file;
    Plain<std::vector<Loose<TemplateBindingEntry>>> bindings;
    // Keys outside the table, kept so that a typo such as `binding:` can be reported.
    std::vector<CapturedKey> unknown;
};

struct OutputEntry {
    Plain<std::string> name;
    Plain<std::string> format;
    Plain<std::vector<std::string>> queries;
    Plain<StringOrBool> when;
    Plain<DestinationEntries> destination;
    Plain<TemplateEntry> template_;
    // Absent when missing; given with no value (nullopt inside) when written with nothing.
    std::optional<std::optional<Loose<StringOrBool>>> extension;
    std::vector<Named<nlohmann::ordered_json>> unknown;  // the format plugin's options
};

// The fields of the output and binding key tables, in table order; `unknown` is the capture.
enum class OutputKey : std::uint8_t {
    name,
    format,
    queries,
    when,
    destination,
    template_,
    extension,
    unknown
};
enum class BindingKey : std::uint8_t {
    sheet,
    query,
    result_index,
    anchor,
    header,
    columns,
    cell,
    value,
    column,
    unknown
};

// The field a key names (`$unknown` names the capture); none for any other key.
std::optional<OutputKey> output_key_from_str(std::string_view key);
std::optional<BindingKey> binding_key_from_str(std::string_view key);

// Fails when the node is not a map or a key stands twice.
NodeResult<OutputEntry> output_from_node(const Raw& node, std::uint64_t line);

std::string describe(const OutputEntry& output);
std::string describe(const DestinationEntry& destination);
std::string describe(const TemplateEntry& output_template);
std::string describe(const TemplateBindingEntry& binding);

}  // namespace kiv
