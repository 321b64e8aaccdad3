/*
 * Finds schedules that run the same Binding and would deliver to the same path, and adds a warning
 * for each such pair. It reads the schedule names stored on the Bindings, so
 * assign_schedules_to_bindings has to run first. A Binding's destination paths are rendered once
 * per schedule, or taken as written when none holds template text, and the resulting lists are
 * then compared two at a time. Bindings are not compared with one another.
 */
#include <unordered_map>

#include <fmt/format.h>

#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/schedules/schedule_bindings.h"
#include "kiv-core/src/render/renderer.h"
#include "kiv-core/src/render/run_context_builder.h"
#include "lib/jinja/value.h"

namespace kiv {
namespace {

using Paths = std::vector<std::string>;

// Every destination path of the Binding, in output and destination order.
Paths destination_paths(const Set& binding) {
    Paths paths;
    for (const Output& output : binding.outputs) {
        for (const Destination& destination : output.destinations) {
            if (destination.path) paths.push_back(*destination.path);
        }
    }
    return paths;
}

bool is_templated(const std::string& text) {
    return text.find("{{") != std::string::npos || text.find("{%") != std::string::npos ||
           text.find("{#") != std::string::npos;
}

// The Binding's environment as its schedules' runs on 2026-01-01 in UTC see it; each schedule
// only changes `run.schedule` and its own vars (set_schedule_turn), so one serves them all.
std::optional<Renderer> binding_renderer(const Project& project,
                                         const std::shared_ptr<const MacroSetup>& macros,
                                         const Report& report, const Set& binding) {
    // Day number times 86400 seconds gives the midnight that opens `run_date`. Every schedule is
    // rendered at this one instant, so a date in a path does not tell two schedules apart.
    const dates::Instant midnight{dates::days_from_civil(2026, 1, 1) * 86400, 0};
    RenderRequest request;
    request.target = project.target.name;
    request.timezone = "UTC";
    request.run_date = dates::days_from_civil(2026, 1, 1);
    request.scheduled_at = midnight;
    const BindingOrigin origin{report.name, std::nullopt, binding.name, "en", {}};
    auto context = build_run_context(project, origin, request, midnight);
    if (!context) return std::nullopt;
    RendererOptions options;
    options.context = std::move(*context);
    options.variables = binding.vars;
    options.project_name = project.name;
    options.project_dir = project.project_folder;
    options.macro_files = project.macro_files;
    options.macros = macros;
    options.dispatch_orders = project.dispatch;
    options.run_query_max_rows = project.run_query_max_rows;
    auto renderer = Renderer::create(options);
    if (!renderer) return std::nullopt;
    return std::move(*renderer);
}

// The paths as the schedule's run renders them; none when one fails.
std::optional<Paths> rendered_paths(const Renderer& renderer, const Report& report, const Schedule& schedule,
                                    const Paths& paths) {
    // Has to come before the renders below: the renderer is shared by the Binding's schedules and
    // would otherwise still carry the previous one's name and vars.
    set_schedule_turn(
        renderer, ScheduleTurn{schedule.name, std::make_shared<const nlohmann::ordered_json>(schedule.vars)});
    const std::string name = report.file.generic_string();
    Paths rendered;
    for (const std::string& path : paths) {
        auto text = render_template(renderer, name, path, jinja::Value(), false);
        // One failed path drops the whole schedule from the comparison, including paths already
        // rendered; the error itself is not passed on.
        if (!text) return std::nullopt;
        rendered.push_back(std::move(*text));
    }
    return rendered;
}

// Compares the texts exactly, so `out/a.csv` and `./out/a.csv` count as different. The result
// points into `first` and follows its order, which decides the path a warning names.
const std::string* first_shared(const Paths& first, const Paths& second) {
    for (const std::string& path : first) {
        if (std::find(second.begin(), second.end(), path) != second.end()) return &path;
    }
    return nullptr;
}

using ScheduleIndex = std::unordered_map<std::string_view, const Schedule*>;

void check_binding(const Project& project, const std::shared_ptr<const MacroSetup>& macros,
                   const ScheduleIndex& schedules, const Report& report, const Set& binding,
                   Diagnostics& diagnostics) {
    const Paths paths = destination_paths(binding);
    if (paths.empty()) return;
    std::vector<std::pair<const std::string*, Paths>> runs;  // each schedule's name with its paths
    // A single templated path sends the whole list through the renderer. With plain paths only, no
    // renderer is built and each schedule gets the same list, so every pair of them clashes.
    const bool templated = std::any_of(paths.begin(), paths.end(), is_templated);
    std::optional<Renderer> renderer;
    if (templated) renderer = binding_renderer(project, macros, report, binding);
    for (const std::string& name : binding.schedules) {
        const auto schedule = schedules.find(name);
        if (schedule == schedules.end()) continue;
        if (!templated) {
            runs.emplace_back(&name, paths);
            continue;
        }
        // Without a renderer no schedule is added to `runs`, so a Binding with any templated path
        // gets no warning at all, not even for its plain paths.
        if (!renderer) continue;
        if (auto rendered = rendered_paths(*renderer, report, *schedule->second, paths))
            runs.emplace_back(&name, std::move(*rendered));
    }
    const std::string set = binding.name ? fmt::format(", Set `{}`,", *binding.name) : "";
    // Each pair is visited once: runs a, b and c are compared as a-b, a-c and b-c. A pair gives at
    // most one warning, however many paths it shares.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (std::size_t j = i + 1; j < runs.size(); ++j) {
            const std::string* path = first_shared(runs[i].second, runs[j].second);
            if (!path) continue;
            push_warning(
                diagnostics, DiagnosticCode::schedule_path_clash, report.file, std::nullopt,
                fmt::format("schedules `{}` and `{}` both run report `{}`{} and deliver to `{}`; the "
                            "second overwrites the first — put a schedule var or `run.schedule` in the "
                            "path",
                            *runs[i].first, *runs[j].first, report.name, set, *path));
        }
    }
}

}  // namespace

void check_schedule_path_clashes(const Project& project, const std::shared_ptr<const MacroSetup>& macros,
                                 Diagnostics& diagnostics) {
    ScheduleIndex schedules;
    // The index holds views and pointers into `project.schedules`, which must not change while it
    // is used. `emplace` keeps the first schedule when a name is repeated.
    for (const Schedule& schedule : project.schedules) schedules.emplace(schedule.name, &schedule);
    for (const Report& report : project.reports) {
        for (const Set& binding : report.sets) {
            if (binding.schedules.size() >= 2)
                check_binding(project, macros, schedules, report, binding, diagnostics);
        }
    }
}

}  // namespace kiv
