#pragma once
// A project folder written by a test, removed with everything in it at the end.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_e2e {

class SampleFolder {
  public:
    SampleFolder();
    ~SampleFolder();
    SampleFolder(const SampleFolder&) = delete;
    SampleFolder& operator=(const SampleFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::string path() const { return root_.string(); }
    // Writes the file, its folders made as needed.
    void file(const std::filesystem::path& relative, std::string_view text) const;
    std::string read(const std::filesystem::path& relative) const;
    bool exists(const std::filesystem::path& relative) const;
    // The SQLite source and CSV format plugins of the build, in the project's plugin folder and
    // declared in dependencies.yml.
    void install_plugins() const;
    // The plugin in the project's plugin folder behind a script that appends the process id to
    // `plugin-pids` (the plugin keeps that id: the script replaces itself with it) and copies
    // what the plugin reads into `plugin-input-<pid>`. A held plugin, once started, creates
    // `plugin-held` and goes on only once `release_plugins` has been called.
    void install_recorded_plugin(const std::filesystem::path& plugin, bool held = false) const;
    void release_plugins() const;
    // The ids of the recorded plugins started in this folder.
    std::vector<long> plugin_pids() const;
    // Whether one of them has been sent a request of this type.
    bool plugin_received(std::string_view request_type) const;

  private:
    std::filesystem::path root_;
};

// The smallest project that runs: the plugins installed, the SQLite connection `shop` on the
// target `dev` (an empty database), and the report `sales` with one CSV output.
void write_sales_project(const SampleFolder& project);

// The same, with a destination `files` of the given entry on `dev` (local by default) to which
// `sales` delivers its CSV file at `path`.
void write_delivered_sales_project(const SampleFolder& project, const std::string& path,
                                   const std::string& files = "{type: local}");

}  // namespace kiv_e2e
