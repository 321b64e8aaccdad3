#pragma once
// A project put together in memory for the query runner and the catalogue reader: connections
// of chosen types, each served by a source plugin that is declared `local:` under the name of
// the type it plays, in a fresh project folder.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/project/project.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv::testing {

using Json = nlohmann::ordered_json;

class QueryProject {
  public:
    QueryProject();

    const Project& project() const { return project_; }
    const std::filesystem::path& folder() const { return folder_.path(); }

    // A connection `name` of `type` on the `dev` target.
    void add_connection(const std::string& name, const std::string& type, Json settings = Json::object());
    // Serves `type` with the executable through a link `plugins/kiv-source-{type}`; returns the link.
    std::filesystem::path add_plugin(const std::string& type, const std::filesystem::path& executable);
    // Serves `type` with the scripted test plugin playing `script`.
    void add_scripted_plugin(const std::string& type, const Json& script);
    // What the scripted plugin of `type` was asked, one object per request, in order.
    std::vector<Json> requests(const std::string& type) const;
    // Only the statements it was asked to run.
    std::vector<std::string> statements(const std::string& type) const;

  private:
    TempFolder folder_;
    Project project_;
};

}  // namespace kiv::testing
