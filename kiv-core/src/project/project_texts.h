#pragma once
// The texts of project files that a load reads more than once, each read from disk only once.

#include <filesystem>
#include <map>
#include <string>

namespace kiv {

class ProjectTexts {
  public:
    explicit ProjectTexts(std::filesystem::path project_folder)
        : project_folder_(std::move(project_folder)) {}

    // The UTF-8 text of the file at `path` below the project folder, kept for the rest of the
    // load; none, and nothing kept, when it cannot be read or is not UTF-8.
    const std::string* read_project_text(const std::string& path);

  private:
    std::filesystem::path project_folder_;
    std::map<std::string, std::string> texts_;
};

}  // namespace kiv
