#pragma once
// A report after its files are merged: exactly one file declares `queries:`, the config
// fragments add the other keys, and every key remembers the file that declared it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/config/report_file.h"
#include "kiv-core/src/load/project_documents.h"

namespace kiv {

struct DeclaredKey {
    std::filesystem::path file;
    OptionalLine line;
};

struct ReportDecl {
    std::string name;
    std::vector<std::string> folder;
    std::filesystem::path file;  // the file that declares `queries:`

    Given<std::string> description;
    Given<nlohmann::ordered_json> meta;
    Given<std::vector<std::string>> tags;
    Given<std::vector<QueryEntry>> queries;
    const Raw* output = nullptr;  // the `output` value as written
    Given<std::string> profile;
    Given<std::vector<SetEntry>> sets;
    Given<std::string> default_set;
    Given<nlohmann::ordered_json> vars;
    Given<VarSchema> var_schema;
    Given<std::string> timezone;
    Given<std::string> locale;
    std::optional<Position> schedule;

    // Each mergeable key that some file declared, by key.
    std::map<std::string, DeclaredKey> declared_in;
    OptionalLine queries_line;
    // Keeps the files' node trees, into which `output` points.
    std::vector<ProjectDocument> documents;

    bool declares(const std::string& key) const { return declared_in.contains(key); }
    // The file that declared the key, else the main file; and the key's line there.
    std::filesystem::path key_file(const std::string& key) const;
    OptionalLine key_line(const std::string& key) const;
};

// Groups the fragments by report name (walk order kept within a name), checks that each name has
// exactly one file with `queries:`, and merges each group; in ascending name order. A name
// whose grouping fails makes no report.
std::vector<ReportDecl> read_report(const std::vector<ReportFragment>& fragments, Diagnostics& diagnostics);

}  // namespace kiv
