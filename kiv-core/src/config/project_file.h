#pragma once
// The record of kiv_project.yml: every key read on its own, keeping its error.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/fields.h"
#include "kiv-core/src/config/folder_config.h"

namespace kiv {

// The project file, relative to the project folder.
inline constexpr std::string_view project_file_name = "kiv_project.yml";

enum class WeekStart { monday, sunday };
enum class WeekNumbering { iso, us };

struct DispatchEntry {
    Plain<std::string> macro_namespace;
    Plain<std::vector<Loose<std::string>>> search_order;
};

struct ProjectFlags {
    Given<std::uint64_t> http_timeout;
    Given<std::uint64_t> keep_runs;
    Given<nlohmann::ordered_json> run_timeout;
    std::vector<CapturedKey> unknown;
};

// One format's options, each keeping its own error.
using FormatOptions = Named<Loose<nlohmann::ordered_json>>;

struct ProjectFile {
    Given<std::string> name;
    Given<nlohmann::ordered_json> meta;
    Given<std::string> default_profile;
    bool default_output = false;
    Given<std::vector<FormatOptions>> format_options;
    Given<std::string> default_set;
    Given<nlohmann::ordered_json> vars;
    Given<std::uint64_t> run_query_max_rows;
    Given<std::uint64_t> lookup_inline_max_rows;
    Given<std::vector<Loose<DispatchEntry>>> dispatch;
    Given<bool> mask_secrets;
    Given<std::string> timezone;
    Given<std::string> locale;
    Given<WeekStart> week_start;
    Given<WeekNumbering> week_numbering;
    std::optional<FolderConfigNode> reports;
    Given<ProjectFlags> flags;
    Given<std::string> target_path;
    bool plugins = false;
    bool sources = false;
    std::optional<Position> target;
    std::optional<Position> destinations;
    std::optional<Position> formats;
    std::vector<CapturedKey> unknown;
};

// Fails only when the top node is not a map.
NodeResult<ProjectFile> project_file_from_node(const Raw& root);

// One line per given key, for tests and goldens.
std::string describe(const ProjectFile& file);
std::string describe(const DispatchEntry& entry);
std::string describe(const ProjectFlags& flags);
std::string describe(WeekStart value);
std::string describe(WeekNumbering value);

}  // namespace kiv
