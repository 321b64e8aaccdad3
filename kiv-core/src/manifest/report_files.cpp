/*
 * Collects the files a report depends on, as project-relative paths, from its definition, its
 * queries and its Bindings. Only templates are looked for on disk, to choose between two places; a
 * file that doesn't exist is still listed.
 */
#include "kiv-core/src/manifest/report_files.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "kiv-core/src/project/project.h"

namespace kiv {

namespace {

// The overload with an error_code gives false where the other would throw, so a path that can't be
// examined counts as no file.
bool is_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

void add_output_templates(const std::filesystem::path& project_folder, const Output& output, FileSet& files) {
    if (output.template_) files.insert(template_files(project_folder, output.template_->file));
    // The `file` option is read as a template only for a message output, and only when it is text.
    if (output.format != "message" || !output.options.is_object()) return;
    auto file = output.options.find("file");
    if (file != output.options.end() && file->is_string())
        files.insert(template_files(project_folder, file->get<std::string>()));
}

}  // namespace

std::string template_files(const std::filesystem::path& project_folder, const std::string& name) {
    // The root comes first, so a file there hides one of the same name under templates. With
    // mail.html only under templates, the second test finds it.
    if (is_file(project_folder / name)) return project_relative_path(name);
    const std::filesystem::path in_templates = std::filesystem::path("templates") / name;
    if (is_file(project_folder / in_templates)) return project_relative_path(in_templates);
    return project_relative_path(name);
}

FileSet report_files(const Project& project, const Report& report) {
    FileSet files;
    files.insert(project_relative_path(report.file));
    for (const Query& query : report.queries) files.insert(project_relative_path(query.sql_file));
    for (const Set& binding : report.sets) {
        for (const Query& query : binding.queries) files.insert(project_relative_path(query.sql_file));
        for (const Output& output : binding.outputs)
            add_output_templates(project.project_folder, output, files);
    }
    return files;
}

}  // namespace kiv
