#pragma once
// The options of a `csv` output: the field delimiter and whether a header row comes first.

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-protocol/src/wire/fields.h"

namespace csv_plugin {

struct CsvOptions {
    char delimiter = ',';
    bool header = true;
};

// What `describe` declares.
std::vector<kiv::OptionField> csv_option_fields();

// Every problem of the options, in key order of the object; empty when they are usable. Keys
// that no field declares are problems too.
std::vector<std::string> csv_option_problems(const nlohmann::ordered_json& options);

// The options of a `write`; keys that no field declares are left alone, since the host has
// already had them checked.
std::expected<CsvOptions, std::string> read_csv_options(const nlohmann::ordered_json& options);

}  // namespace csv_plugin
