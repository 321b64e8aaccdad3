/*
 * Gives a test a project folder of its own under the system's temporary folder and fills it with
 * project files and plugins. Relative paths are resolved against root_, which the constructor sets
 * and the destructor removes. A recorded plugin is a wrapper script that leaves its process id and
 * its input as files in that folder; plugin_pids and plugin_received read these back, and
 * release_plugins creates the file a held script waits for.
 */
#include "tests/sample_folder.h"

#include <fstream>
#include <sstream>

#include "lib/os/unique_folder.h"

namespace kiv_e2e {

SampleFolder::SampleFolder()
    : root_(os::make_unique_folder(std::filesystem::temp_directory_path(), "kiv-e2e-").value()) {}

SampleFolder::~SampleFolder() {
    // A destructor must not throw, so a removal that fails is passed over.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

// An existing file is replaced, which lets a test change a project between two runs.
void SampleFolder::file(const std::filesystem::path& relative, std::string_view text) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that doesn't exist reads as empty text. plugin_pids relies on this before a plugin has
// started.
std::string SampleFolder::read(const std::filesystem::path& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool SampleFolder::exists(const std::filesystem::path& relative) const {
    return std::filesystem::exists(root_ / relative);
}

void SampleFolder::install_plugins() const {
    const std::filesystem::path folder = root_ / "kiv_deps" / "plugins";
    std::filesystem::create_directories(folder);
    // Creating a link throws if the name is taken, so this can be called only once per folder, and
    // so can write_sales_project.
    for (const std::filesystem::path plugin : {KIV_SQLITE_PLUGIN, KIV_CSV_PLUGIN})
        std::filesystem::create_symlink(plugin, folder / plugin.filename());
    file("dependencies.yml", "plugins: [sqlite, csv]\n");
}

void write_sales_project(const SampleFolder& project) {
    project.install_plugins();
    // An empty file is an empty SQLite database; the source opens no database that isn't there.
    project.file("shop.db", "");
    project.file("kiv_project.yml", "name: shop\ndefault_profile: shop\n");
    project.file("profiles.yml",
                 "connections:\n  shop:\n    targets:\n      dev: {type: sqlite, path: shop.db}\n");
    project.file("reports/sales/sales.yml", "queries: [sales]\noutput:\n  - {name: sales, format: csv}\n");
    project.file("reports/sales/sales.sql", "select 1 as a\n");
}

void write_delivered_sales_project(const SampleFolder& project, const std::string& path,
                                   const std::string& files) {
    // Writes the plain project first, then replaces the profile and the report with versions that
    // know the destination.
    write_sales_project(project);
    project.file("profiles.yml",
                 "connections:\n  shop:\n    targets:\n      dev: {type: sqlite, path: shop.db}\n"
                 "destinations:\n  files:\n    targets:\n      dev: " +
                     files + "\n");
    project.file("reports/sales/sales.yml",
                 "queries: [sales]\noutput:\n  - name: sales\n    format: csv\n"
                 "    destination: {profile: files, path: \"" +
                     path + "\"}\n");
}

void SampleFolder::install_recorded_plugin(const std::filesystem::path& plugin, bool held) const {
    // The script takes the plugin's own file name, so it stands where the plugin would.
    const std::filesystem::path script = std::filesystem::path("kiv_deps/plugins") / plugin.filename();
    const std::string hold = held ? "touch '" + path() + "/plugin-held'\nwhile [ ! -e '" + path() +
                                        "/plugins-released' ]; do sleep 0.01; done\n"
                                  : "";
    // The id is written before the hold, so a held plugin is already listed in `plugin-pids`. tee
    // copies the script's input to the file and on to the plugin. `$$` stays the script's id
    // inside the substitution, and exec keeps it: process 4711 records to `plugin-input-4711`.
    file(script, "#!/bin/bash\necho $$ >> '" + path() + "/plugin-pids'\n" + hold + "exec '" +
                     plugin.string() + "' \"$@\" < <(exec tee '" + path() + "/plugin-input-'$$)\n");
    // A newly written file isn't executable, and the script has to be started like a program.
    std::filesystem::permissions(root_ / script, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
}

void SampleFolder::release_plugins() const { file("plugins-released", ""); }

std::vector<long> SampleFolder::plugin_pids() const {
    std::vector<long> pids;
    std::istringstream lines(read("plugin-pids"));
    // A missing or empty file ends the loop at once and gives no ids.
    for (long pid = 0; lines >> pid;) pids.push_back(pid);
    return pids;
}

bool SampleFolder::plugin_received(std::string_view request_type) const {
    // `execute` becomes `"type":"execute"`, which matches only JSON written without a blank after
    // the colon.
    const std::string tag = "\"type\":\"" + std::string(request_type) + "\"";
    for (long pid : plugin_pids())
        if (read("plugin-input-" + std::to_string(pid)).find(tag) != std::string::npos) return true;
    return false;
}

}  // namespace kiv_e2e
