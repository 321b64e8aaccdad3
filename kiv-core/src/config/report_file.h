#pragma once
// The record of one report file and the entries of its `queries:` list.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/fields.h"
#include "kiv-core/src/config/sets.h"
#include "kiv-core/src/config/var_schema.h"

namespace kiv {

struct QueryMap {
    Plain<std::string> query;
    Plain<std::string> profile;
    Plain<bool> tab;
    Plain<std::string> tab_name;
    Plain<std::string> anchor;
    Plain<bool> header;
    std::optional<nlohmann::ordered_json> columns;
    Plain<bool> autofit;
    std::optional<nlohmann::ordered_json> style;
    std::vector<CapturedKey> unknown;
};

// A bare name or a map entry, or a failed entry, at the item's position.
using QueryEntry = Located<Loose<OneOf<std::string, QueryMap>>>;

struct ReportFile {
    Given<std::string> name;
    Given<std::string> description;
    Given<nlohmann::ordered_json> meta;
    Given<std::vector<std::string>> tags;
    Given<std::vector<QueryEntry>> queries;
    bool output = false;
    Given<std::string> profile;
    Given<std::vector<SetEntry>> sets;
    Given<std::string> default_set;
    Given<nlohmann::ordered_json> vars;
    Given<VarSchema> var_schema;
    Given<std::string> timezone;
    Given<std::string> locale;
    bool plugins = false;
    bool sources = false;
    std::optional<Position> schedule;
    std::vector<CapturedKey> unknown;
};

// The record, or the document-level error of a root that is not a map: its message, the root's
// found word and the root's line.
Loose<ReportFile> report_from_node(const Raw& root);
QueryEntry query_entry_from_node(const Raw& node);

std::string describe(const QueryMap& entry);
std::string describe(const ReportFile& file);

}  // namespace kiv
