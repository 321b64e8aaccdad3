#pragma once
// The record of source declarations in dbt's `sources:` format: sources, their tables and the
// tables' columns, each value kept with its line or as a kept error, so that the project loader
// can report every problem of a document in its own words.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/fields.h"

namespace kiv {

struct QuotingEntry {
    Given<bool> database;
    Given<bool> schema;
    Given<bool> identifier;
    std::vector<Named<nlohmann::ordered_json>> unknown;  // other keys with their values
};

// One tag, or a list of tags: which of the two was written.
using SourceTags = OneOf<std::string, std::vector<std::string>>;

struct SourceColumnEntry {
    Given<std::string> name;
    Given<std::string> description;
    Given<std::string> data_type;
    // Accepted and not used: only whether each was given.
    bool meta = false;
    bool tags = false;
    bool quote = false;
    bool tests = false;
    bool data_tests = false;
    bool constraints = false;
    bool config = false;
    bool docs = false;
    bool granularity = false;
    std::vector<CapturedKey> unknown;
};

// A read column keeps no line of its own; a failed one keeps its item's line.
using SourceColumnItem = Loose<SourceColumnEntry>;

struct SourceTableEntry {
    Given<std::string> name;
    Given<std::string> identifier;
    Given<std::string> description;
    Given<QuotingEntry> quoting;
    Given<SourceTags> tags;
    Given<nlohmann::ordered_json> meta;
    Given<std::vector<SourceColumnItem>> columns;
    bool loaded_at_field = false;
    bool loaded_at_query = false;
    bool tests = false;
    bool data_tests = false;
    bool freshness = false;
    bool external = false;
    bool config = false;
    bool docs = false;
    std::vector<CapturedKey> unknown;
};

// At its item's line and column, read or failed.
using SourceTableItem = Located<Loose<SourceTableEntry>>;

struct SourceEntry {
    Given<std::string> name;
    Given<std::string> description;
    Given<std::string> database;
    Given<std::string> schema;
    Given<std::string> profile;
    Given<QuotingEntry> quoting;
    Given<SourceTags> tags;
    Given<nlohmann::ordered_json> meta;
    Given<std::vector<SourceTableItem>> tables;
    bool loader = false;
    bool loaded_at_field = false;
    bool loaded_at_query = false;
    bool config = false;
    bool overrides = false;
    bool freshness = false;
    bool docs = false;
    std::vector<CapturedKey> unknown;
};

using SourceItem = Located<Loose<SourceEntry>>;

struct SourcesFile {
    Given<std::vector<SourceItem>> sources;
    bool version = false;
};

// Fails only when the root is not a map.
NodeResult<SourcesFile> sources_file_from_node(const Raw& root);
// A string, a number or a boolean as text; a number keeps the text it was written as, so that
// `schema: 0123` names the schema `0123`.
NodeResult<std::string> source_text_from_node(const Raw& node, std::uint64_t line);

std::string describe(const SourcesFile& file);
std::string describe(const SourceEntry& source);
std::string describe(const SourceTableEntry& table);
std::string describe(const SourceColumnEntry& column);
std::string describe(const QuotingEntry& quoting);

}  // namespace kiv
