#pragma once
// A project whose connections are served by the scripted test source plugin, for the commands
// that run a connection's own SQL (`query`, `catalog`): each connection type is played by a link
// `plugins/kiv-source-<type>` to the plugin, declared `local:`, with its script beside it and the
// log of what it was asked.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/kiv_process.h"
#include "tests/sample_folder.h"

namespace kiv_e2e {

using Json = nlohmann::ordered_json;

class ScriptedProject {
  public:
    ScriptedProject();

    const SampleFolder& folder() const { return folder_; }
    // The connection `name` of `type` on the target `dev`, with these settings (a YAML flow map).
    void add_connection(const std::string& name, const std::string& type, const std::string& settings = "{}");
    // Plays `type` with the script; a later call replaces the script.
    void script(const std::string& type, const Json& script);
    // kiv with the words, in this project and its profiles, without the test's run settings.
    Result kiv(std::vector<std::string> words, Options options = {}) const;
    // What the plugin of `type` was asked, one object per request, in order.
    std::vector<Json> requests(const std::string& type) const;
    std::vector<std::string> statements(const std::string& type) const;

  private:
    void write_files() const;

    SampleFolder folder_;
    std::vector<std::string> types_;
    std::string connections_;
};

}  // namespace kiv_e2e
