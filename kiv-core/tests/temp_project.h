#pragma once
// A project folder written at test time, loaded in an environment of its own: the variables
// that steer a load are unset and the home folder is a folder beside the project.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kiv-core/src/load/load_project.h"
#include "kiv-core/src/load/loader_services.h"
#include "kiv-core/tests/scoped_environment.h"

namespace kiv::testing {

class TempProject {
  public:
    TempProject();
    ~TempProject();
    TempProject(const TempProject&) = delete;
    TempProject& operator=(const TempProject&) = delete;

    // Writes the file (making its folders); paths are relative to the project folder.
    TempProject& file(const std::string& relative, const std::string& text);
    TempProject& folder(const std::string& relative);

    const std::filesystem::path& root() const { return root_; }
    // The user's home folder of the load, beside the project folder.
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path path(const std::string& relative) const { return root_ / relative; }
    ScopedEnvironment& environment() { return environment_; }

    LoadResult load(LoadOptions options = {}) const;
    LoadResult load(LoadOptions options, const LoaderServices& services) const;

    // The findings in display order, one per line, with the temporary folder written as `$TMP`.
    std::string findings(const LoadResult& result) const;
    // Loads with the options and gives its findings.
    std::string load_findings(LoadOptions options = {}) const;

  private:
    std::filesystem::path base_;  // holds the project folder and the home folder
    std::filesystem::path root_;
    std::filesystem::path home_;
    ScopedEnvironment environment_;
};

// The load's steps up to the sorting of the YAML files; the readers of what the files hold do
// nothing, for tests of the walk and of the sorting alone.
class EarlySteps : public LoaderServices {
  public:
    void read_sources(LoadContext&) const override {}
    void read_sets(LoadContext&) const override {}
    void index_sql_files(LoadContext&) const override {}
    void compile_reports(LoadContext&) const override {}
    void add_unmanaged_reports(LoadContext&) const override {}
    void read_schedules(LoadContext&) const override {}
    void check_template_files(LoadContext&) const override {}
};

inline const LoaderServices& early_steps() {
    static const EarlySteps steps;
    return steps;
}

// Lines joined with "\n", for comparing findings.
std::string lines(const std::vector<std::string>& lines);

}  // namespace kiv::testing
