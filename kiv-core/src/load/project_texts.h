#pragma once
// The load's view of its file texts: project-relative names, UTF-8 texts only. The texts are
// those of the load's one FileTexts, which the template environments of the load and the run
// after it read too, so that each file is read from disk once.

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

namespace kiv {

class FileTexts;

class ProjectTexts {
  public:
    ProjectTexts(std::filesystem::path project_folder, std::shared_ptr<FileTexts> files);

    // The UTF-8 text of the file at `path` below the project folder, kept for the rest of the
    // load; none, and nothing kept, when it cannot be read; none when it is not UTF-8.
    const std::string* read_project_text(const std::string& path);

    const std::shared_ptr<FileTexts>& files() const { return files_; }

  private:
    std::filesystem::path project_folder_;
    std::shared_ptr<FileTexts> files_;
    // The files read and checked already, by their project-relative name: the load asks for each
    // `.sql` file several times. None for a text that is not UTF-8.
    std::unordered_map<std::string, const std::string*> checked_;
};

}  // namespace kiv
