#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/project_renderer_options.h"
#include "kiv-core/src/render/renderer.h"
#include "kiv-core/src/render/run_context_builder.h"
#include "kiv-core/src/schedules/schedule_bindings.h"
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

// The environments in which the schedules' runs on 2026-01-01 in UTC see the Bindings. Only the
// report, the Set and the variables differ between Bindings, so the rest is worked out once.
class PathRenderers {
  public:
    PathRenderers(const Project& project, const std::shared_ptr<const MacroSetup>& macros) {
        const dates::Instant midnight{dates::days_from_civil(2026, 1, 1) * 86400, 0};
        RenderRequest request;
        request.target = project.target.name;
        request.timezone = "UTC";
        request.run_date = dates::days_from_civil(2026, 1, 1);
        request.scheduled_at = midnight;
        auto context = build_run_context(project, BindingOrigin{{}, std::nullopt, std::nullopt, "en", {}},
                                         request, midnight);
        if (!context) return;
        options_ = project_renderer_options(project, macros);
        options_.context = std::move(*context);
        usable_ = true;
    }

    // Each schedule only changes `run.schedule` and its own vars (set_schedule_turn), so one
    // environment serves all the schedules of a Binding.
    std::optional<Renderer> for_binding(const Report& report, const Set& binding) {
        if (!usable_) return std::nullopt;
        options_.context.report = report.name;
        options_.context.set = binding.name;
        options_.variables = binding.vars;
        auto renderer = Renderer::create(options_);
        if (!renderer) return std::nullopt;
        return std::move(*renderer);
    }

  private:
    RendererOptions options_;
    bool usable_ = false;
};

// The paths as the schedule's run renders them; none when one fails.
std::optional<Paths> rendered_paths(const Renderer& renderer, const Report& report, const Schedule& schedule,
                                    const Paths& paths) {
    set_schedule_turn(
        renderer, ScheduleTurn{schedule.name, std::make_shared<const nlohmann::ordered_json>(schedule.vars)});
    const std::string name = report.file.generic_string();
    Paths rendered;
    for (const std::string& path : paths) {
        auto text = render_template(renderer, name, path, jinja::Value(), false);
        if (!text) return std::nullopt;
        rendered.push_back(std::move(*text));
    }
    return rendered;
}

// One schedule of a Binding with the paths its run delivers to.
struct Run {
    const std::string* schedule;
    Paths paths;
};

struct Clash {
    std::size_t first;  // runs in the Binding's order, first < second
    std::size_t second;
    const std::string* path;
};

// For each pair of runs that share a path, the first of the earlier run's paths that the later one
// delivers to too; in pair order. Runs are found through the paths they share, never pair by pair.
std::vector<Clash> find_clashes(const std::vector<Run>& runs) {
    std::unordered_map<std::string_view, std::vector<std::size_t>> runs_by_path;  // ascending, each once
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (const std::string& path : runs[i].paths) {
            std::vector<std::size_t>& owners = runs_by_path[path];
            if (owners.empty() || owners.back() != i) owners.push_back(i);
        }
    }
    std::vector<Clash> clashes;
    std::vector<std::size_t> paired_with(runs.size(), runs.size());  // the last earlier run paired
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::size_t start = clashes.size();
        for (const std::string& path : runs[i].paths) {
            const std::vector<std::size_t>& owners = runs_by_path[path];
            for (auto j = std::upper_bound(owners.begin(), owners.end(), i); j != owners.end(); ++j) {
                if (paired_with[*j] == i) continue;
                paired_with[*j] = i;
                clashes.push_back({i, *j, &path});
            }
        }
        std::sort(clashes.begin() + static_cast<std::ptrdiff_t>(start), clashes.end(),
                  [](const Clash& a, const Clash& b) { return a.second < b.second; });
    }
    return clashes;
}

using ScheduleIndex = std::unordered_map<std::string_view, const Schedule*>;

void check_binding(PathRenderers& renderers, const ScheduleIndex& schedules, const Report& report,
                   const Set& binding, Diagnostics& diagnostics) {
    const Paths paths = destination_paths(binding);
    if (paths.empty()) return;
    std::vector<Run> runs;
    const bool templated = std::any_of(paths.begin(), paths.end(), is_templated);
    std::optional<Renderer> renderer;
    if (templated) renderer = renderers.for_binding(report, binding);
    for (const std::string& name : binding.schedules) {
        const auto schedule = schedules.find(name);
        if (schedule == schedules.end()) continue;
        if (!templated) {
            runs.push_back({&name, paths});
            continue;
        }
        if (!renderer) continue;
        if (auto rendered = rendered_paths(*renderer, report, *schedule->second, paths))
            runs.push_back({&name, std::move(*rendered)});
    }
    const std::string set = binding.name ? fmt::format(", Set `{}`,", *binding.name) : "";
    for (const Clash& clash : find_clashes(runs)) {
        push_warning(diagnostics, DiagnosticCode::schedule_path_clash, report.file, std::nullopt,
                     fmt::format("schedules `{}` and `{}` both run report `{}`{} and deliver to `{}`; the "
                                 "second overwrites the first — put a schedule var or `run.schedule` in the "
                                 "path",
                                 *runs[clash.first].schedule, *runs[clash.second].schedule, report.name, set,
                                 *clash.path));
    }
}

}  // namespace

void check_schedule_path_clashes(const Project& project, const std::shared_ptr<const MacroSetup>& macros,
                                 Diagnostics& diagnostics) {
    ScheduleIndex schedules;
    for (const Schedule& schedule : project.schedules) schedules.emplace(schedule.name, &schedule);
    PathRenderers renderers(project, macros);
    for (const Report& report : project.reports) {
        for (const Set& binding : report.sets) {
            if (binding.schedules.size() >= 2)
                check_binding(renderers, schedules, report, binding, diagnostics);
        }
    }
}

}  // namespace kiv
