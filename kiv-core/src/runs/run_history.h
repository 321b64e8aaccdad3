#pragma once
// A report's runs as the target folder keeps them, for `kiv history`: per Binding, its run
// folders newest first, which one is current, what each run recorded in `run_results.json`, and
// who holds the Binding's lock. Nothing is written and no error of the file system is reported.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/runs/holder.h"

namespace kiv {

struct BindingHistory {
    std::string binding;  // the Binding folder's name
    // One object per run: `report`, `binding`, `run_id`, `current`, `status`, `started_at`,
    // `scheduled_at`, `duration_ms`, `error` and `path`, in that order.
    std::vector<nlohmann::ordered_json> rows;
    std::optional<Holder> holder;  // the lock's holder, when the lock can be read
};

// The names of the report folder's directories (links followed) in byte order; none when the
// folder can't be read.
std::vector<std::string> history_bindings(const std::filesystem::path& report_folder);

// The runs of the Binding folder `<report folder>/<binding>`, newest first; with `latest` only the
// current run. Row paths are shown relative to the project folder when they lie inside it.
BindingHistory binding_history(const std::filesystem::path& project_folder, std::string_view report,
                               const std::filesystem::path& report_folder, std::string_view binding,
                               bool latest);

}  // namespace kiv
