#pragma once
// A project folder written by a test, removed with everything in it at the end.

#include <filesystem>
#include <string>
#include <string_view>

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

  private:
    std::filesystem::path root_;
};

}  // namespace kiv_e2e
