#pragma once
// A run request summed up: printed before a run and stored in every run record.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/dates/civil.h"

namespace kiv {

struct RunRequest;

struct Params {
    std::optional<std::string> selector;
    std::optional<std::string> set;
    std::optional<std::string> schedule;
    std::optional<std::string> target;
    std::optional<std::string> profile;
    std::map<std::string, std::string> vars;
    std::string run_date;                     // %Y-%m-%d
    std::optional<std::string> scheduled_at;  // RFC 3339, UTC, whole seconds
    std::optional<std::string> timezone;
    std::optional<std::string> output_name;
    std::optional<std::string> output_path;
    bool dry_run = false;
    std::optional<std::uint64_t> preview;
    bool accept_schema_change = false;
};

Params build_params(const RunRequest& request, dates::Ymd run_date);

// The members in field order, absent values as null.
nlohmann::ordered_json params_json(const Params& params);

}  // namespace kiv
