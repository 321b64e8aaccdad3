/*
 * Turns a JSON script file into the in-memory steps and flags that are replayed later, failing
 * when the file can't be opened or isn't a JSON object.
 */
#include "plugins/test-chaos/src/chaos_script.h"

#include <fstream>
#include <sstream>

namespace chaos_plugin {

base::Result<ChaosScript> read_chaos_script(const std::string& path) {
    std::ifstream file(path);
    if (!file) return base::fail("can't read the chaos script " + path);
    std::stringstream text;
    text << file.rdbuf();
    // With exceptions off, malformed text gives a discarded value, so bad syntax ends in the same
    // error as a non-object.
    auto json = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return base::fail("the chaos script isn't a JSON object");
    ChaosScript script;
    if (auto steps = json.find("execute"); steps != json.end() && steps->is_array())
        script.execute.assign(steps->begin(), steps->end());
    script.ignore_cancel = json.value("cancel", "") == "ignore";
    script.hang_on_close = json.value("close", "") == "hang";
    return script;
}

}  // namespace chaos_plugin
