#pragma once
// A project on disk with one report `sales`, planned as one Binding whose connections are
// served by the built test plugins, and the Binding's context and state as its start makes them.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv-core/src/binding/binding_record.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/report.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/tests/binding_run/binding_fixture.h"

namespace kiv::testing {

struct PipelineFixture {
    BindingFixture plugins;
    Project project;
    Report report;
    PlannedBinding binding;
    RunRequest request;
    std::vector<ScheduleDecl> schedules;
    std::shared_ptr<ConnectionResolver> resolver = std::make_shared<ConnectionResolver>();
    std::optional<BindingContext> context;
    std::optional<BindingState> state;

    PipelineFixture() {
        project.project_folder = plugins.folder.path();
        project.name = "proj";
        project.target.name = "dev";
        report.name = "sales";
        report.file = "reports/sales.yml";
        binding.report = &report;
        resolver->profiles = &project.profiles;
        resolver->project_folder = project.project_folder;
        resolver->find_plugin = test_plugin;
        resolver->render_settings = [](const ConnectionEntry& entry) -> base::Result<Json> {
            return entry.settings;
        };
    }

    // A query of the Binding whose SQL file holds the text.
    Query& add_query(const std::string& name, const std::string& sql, bool tab = true) {
        const std::string file = "reports/" + name + ".sql";
        write_file(plugins.folder / file, sql);
        report.queries.push_back(Query{.name = name, .sql_file = file, .tab = tab});
        binding.set.queries = report.queries;
        return binding.set.queries.back();
    }
    void add_sqlite(const std::string& name, Json settings = Json::object(),
                    const std::string& type = "sqlite") {
        plugins.add_sqlite(name, std::move(settings), type);
        project.profiles = plugins.profiles;
    }

    // The state as a Binding's run starts from, on its context as `make_binding_context` makes
    // it, with a pool on the test plugins unless the pipeline is to make its own.
    BindingState& prepare(bool with_pool = true) {
        project.profiles.file = plugins.profiles.file;
        context.emplace(make_binding_context(project, report, binding, request, plugins.context.sink,
                                             RunShared{plugins.folder / "target", nullptr},
                                             declared_schedule(schedules, request.schedule)));
        state.emplace(initial_state(*context));
        if (!with_pool) return *state;
        auto pool = std::make_shared<ConnectionPool>();
        pool->project_folder = project.project_folder;
        pool->resolver = resolver;
        pool->log_handler = plugin_log_handler(state->context.sink);
        state->pool = pool;
        return *state;
    }
};

}  // namespace kiv::testing
