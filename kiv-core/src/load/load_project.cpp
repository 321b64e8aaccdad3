/*
 * Runs a load from the project folder to the finished Project, with one LoadContext carrying all
 * that the steps share. The project file, the target folder and the project sections come first,
 * and each of them can stop the load; the steps after them record findings and go on. Their order
 * follows the data, since a step reads what earlier ones left in the context. The outer functions
 * own the context and return its diagnostics whether or not a project came out.
 */
#include "kiv-core/src/load/load_project.h"

#include <system_error>

#include <fmt/format.h>

#include "kiv-core/src/config/project_file.h"
#include "kiv-core/src/config/yaml_file.h"
#include "kiv-core/src/load/destination_paths.h"
#include "kiv-core/src/load/folder_configs.h"
#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/load/load_target_folder.h"
#include "kiv-core/src/load/loader_services.h"
#include "kiv-core/src/load/profile_refs.h"
#include "kiv-core/src/load/profiles_file.h"
#include "kiv-core/src/load/project_documents.h"
#include "kiv-core/src/load/project_sections.h"
#include "kiv-core/src/load/project_walk.h"
#include "kiv-core/src/load/record_load_settings.h"
#include "kiv-core/src/packages/http_timeout.h"
#include "kiv-core/src/project/recorded_settings.h"
#include "kiv-core/src/render/file_texts.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/target/slash_path.h"
#include "kiv-protocol/src/install/plugin_folder_scan.h"
#include "kiv-protocol/src/install/plugin_folders.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// Steps 1 to 3: kiv_project.yml read and typed; false when the load stops.
bool read_project_file(LoadContext& context) {
    // With an error code given, a path that can't be examined counts as no file here, instead of
    // throwing.
    std::error_code error;
    const fs::path path = context.project_folder / project_file_name;
    if (!fs::is_regular_file(path, error)) {
        push_error(context.diagnostics, DiagnosticCode::project_file_missing, project_file_name, std::nullopt,
                   fmt::format("no {} found in {}", project_file_name, slash_path(context.project_folder)));
        return false;
    }
    auto document = read_yaml_file(path, project_file_name, context.diagnostics);
    if (!document) return false;
    // Moved into the context before `root` refers to it, so that the reference stays good; later
    // steps read this same document and not the file again.
    context.project_document = std::make_shared<const YamlDocument>(std::move(*document));
    const Raw& root = context.project_document->node;
    if (root.kind != RawKind::map) {
        push_error(context.diagnostics, DiagnosticCode::invalid_project, project_file_name, std::nullopt,
                   "kiv_project.yml must be a map");
        return false;
    }
    auto record = project_file_from_node(root);
    if (!record) {
        push_error(context.diagnostics, DiagnosticCode::invalid_project, project_file_name,
                   record.error().line, record.error().message);
        return false;
    }
    context.project_record = std::move(*record);
    return true;
}

void note_default_profiles(LoadContext& context) {
    const Project& project = context.project;
    if (project.default_profile) {
        note_connection_profile(context.profile_refs, *project.default_profile, project_file_name,
                                project.default_profile_line);
    }
}

}  // namespace

// Members are initialised in the order the struct declares them, not the order written here.
// `project_folder` is declared before `texts`, which can therefore use it; the parameter `folder`
// has been moved from by then.
LoadContext::LoadContext(fs::path folder, LoadOptions load_options)
    : project_folder(std::move(folder)),
      options(std::move(load_options)),
      secrets(&secret_store()),
      http_timeout(&project_http_timeout()),
      texts(project_folder, std::make_shared<FileTexts>()) {
    project.project_folder = project_folder;
    // Holds until resolve_target_folder puts the resolved folder in its place.
    project.target_folder = ResolvedTarget{project_folder / "target", TargetPathSource::default_path};
    project.settings = options.settings;
    // The project shares the load's file texts, and so can still use them once the context is
    // gone.
    project.file_texts = texts.files();
    project.plugin_folder = std::make_shared<PluginFolderScan>(plugins_dir(project_folder));
}

std::optional<Project> load_project(LoadContext& context, const LoaderServices& services) {
    // The target folder needs `target_path` from the project file, and the walk below needs the
    // target folder so as to leave it out; these calls can't change places.
    if (!read_project_file(context)) return std::nullopt;
    if (!resolve_target_folder(context)) return std::nullopt;
    if (!read_project_sections(context)) return std::nullopt;

    context.walk = walk_project(context.project_folder, context.relative_target_folder, context.diagnostics);
    // The steps read the walk lists from the project: selectors the report folders, renders the macros.
    context.project.macro_files = context.walk.macro_files;
    context.project.report_folders = context.walk.report_folders;
    context.project.project_files = context.walk.project_files;
    services.read_dependencies(context);
    services.check_package_names(context);

    Project& project = context.project;
    const ProfilesLocation location =
        find_profiles_file(context.options.profiles_dir, context.project_folder);
    project.profiles = load_profiles_file(location, context.diagnostics, *context.secrets);
    // Has to follow the assignment above, which replaces the whole of `profiles` and would wipe
    // out a target set earlier.
    project.profiles.target = project.target;
    record_load_settings(context);

    note_default_profiles(context);
    // Without a `reports:` key the map stays empty, and a lookup in it finds no settings for any
    // folder.
    if (context.project_record.reports) {
        context.folder_configs =
            read_folder_configs(*context.project_record.reports, context.walk.report_folders,
                                context.profile_refs, context.diagnostics);
    }
    context.documents = classify_project_files(context.project_document, context.walk.yaml_files,
                                               *context.texts.files(), context.diagnostics);

    // Compiling the reports uses the sets read just before, and read_schedules further down builds
    // an index of the project's reports, so it must come after both steps that add reports.
    services.read_sources(context);
    services.read_sets(context);
    services.index_sql_files(context);
    services.compile_reports(context);
    services.add_unmanaged_reports(context);
    services.check_template_references(context);
    services.plan_connections(context);
    // Waits until the default profile, the folders' `+profile` and the reports have been noted in
    // profile_refs; a reference noted after this call would go unchecked.
    check_profile_references(project.profiles, context.profile_refs, context.diagnostics);
    check_local_destination_paths(context);
    services.check_plugins(context);
    services.read_schedules(context);
    services.check_template_files(context);

    // Leaves the context's project moved from, while the diagnostics stay behind for the caller to
    // collect.
    return std::move(context.project);
}

LoadResult load_project_with_target(const fs::path& project_folder, LoadOptions options,
                                    const LoaderServices& services) {
    LoadContext context(project_folder, std::move(options));
    LoadResult result;
    result.project = load_project(context, services);
    // Taken after the load has run, and also when it stopped, as the findings then tell why there
    // is no project.
    result.diagnostics = std::move(context.diagnostics);
    return result;
}

LoadResult load_project_with_target(const fs::path& project_folder, LoadOptions options) {
    return load_project_with_target(project_folder, std::move(options), built_loader_services());
}

}  // namespace kiv
