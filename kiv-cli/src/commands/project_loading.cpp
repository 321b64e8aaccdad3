#include "kiv-cli/src/commands/project_loading.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-cli/src/args/run_settings.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/manifest/write_manifest.h"
#include "kiv-core/src/project/load_project.h"
#include "kiv-core/src/render/var_value.h"
#include "kiv-core/src/run/settings_provenance.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/target/early_project_reads.h"
#include "kiv-core/src/target/target_folder.h"

namespace kiv {
namespace {

void print_error_summary(const ConsoleOutput& console, const Diagnostics& diagnostics) {
    print_error(console,
                fmt::format("the project has {} error(s); fix them before running (see `kiv validate`)",
                            error_count(diagnostics)));
}

}  // namespace

LoadOptions load_options(const ProjectArgs& args) {
    const ProjectLoadOptions given = project_load_options(args);
    LoadOptions options;
    options.settings = collect_time_settings(args.timezone);
    options.profiles_dir = given.profiles_dir;
    options.target = given.target;
    options.target_path = given.target_path;
    options.timezone = given.timezone;
    for (const auto& [name, value] : given.vars) options.vars[name] = parse_var_value(value);
    if (given.run_date) options.run_date = dates::day_of(*given.run_date);
    if (given.run_at) options.scheduled_at = dates::instant_of(*given.run_at);
    return options;
}

base::Result<std::optional<std::string>> refresh_manifest(const Project* project, const ReportErrors& errors,
                                                          const ProjectArgs& args) {
    if (project) {
        auto checksum = write_manifest(*project, &errors);
        if (!checksum)
            return base::fail(fmt::format("{} (target path from {})", checksum.error().message,
                                          target_path_source_text(project->target_folder.source)));
        return std::optional<std::string>(*checksum);
    }
    const auto setting = read_project_target_path(args.project_dir);
    if (auto folder = resolve_target_path(args.project_dir, args.target_path, setting))
        remove_manifest(folder->path);
    return std::optional<std::string>();
}

std::optional<CheckedProject> load_project_checked(const ConsoleOutput& console, const ProjectArgs& args) {
    LoadResult loaded = load_project_with_target(args.project_dir, load_options(args));
    ReportErrors errors;
    if (loaded.project) {
        set_mask_secrets(loaded.project->mask_secrets);
        errors = diagnostics_for_selection(*loaded.project, loaded.diagnostics);
    }
    auto checksum = refresh_manifest(loaded.project ? &*loaded.project : nullptr, errors, args);
    if (!checksum) {
        print_error(console, checksum.error().message);
        return std::nullopt;
    }
    for (const Diagnostic* diagnostic : sorted_diagnostics(loaded.diagnostics)) {
        // Unmanaged reports are meant for quick tests: `validate` lists them, a run doesn't.
        if (diagnostic->severity == Severity::warning && diagnostic->code == DiagnosticCode::unmanaged_report)
            continue;
        print_diagnostic(console, *diagnostic);
    }
    if (has_errors(loaded.diagnostics)) {
        print_error_summary(console, loaded.diagnostics);
        return std::nullopt;
    }
    if (!loaded.project) return std::nullopt;
    return CheckedProject{std::move(*loaded.project), std::move(*checksum)};
}

bool check_project_errors(const Diagnostics& diagnostics, const ConsoleOutput& console) {
    for (const Diagnostic* diagnostic : sorted_diagnostics(diagnostics))
        print_diagnostic(console, *diagnostic);
    if (!has_errors(diagnostics)) return true;
    print_error_summary(console, diagnostics);
    return false;
}

}  // namespace kiv
