// Developer tool: loads a project folder as the commands will and prints the findings in display
// order, one per line. Exit code 2 when no project came back, 1 when it came back with errors,
// 0 otherwise.
//   kiv-load-probe DIR [--target NAME] [--profiles-dir DIR]

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/project/load_project.h"
#include "kiv-core/src/secrets/secret_store.h"

namespace {

int usage() {
    std::fputs("usage: kiv-load-probe DIR [--target NAME] [--profiles-dir DIR]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::optional<std::string> folder;
    kiv::LoadOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--target" && has_value) {
            options.target = std::string(args[++i]);
        } else if (args[i] == "--profiles-dir" && has_value) {
            options.profiles_dir = std::string(args[++i]);
        } else if (!args[i].starts_with("--") && !folder) {
            folder = std::string(args[i]);
        } else {
            return usage();
        }
    }
    if (!folder) return usage();

    kiv::LoadResult result = kiv::load_project_with_target(*folder, std::move(options));
    if (result.project) kiv::set_mask_secrets(result.project->mask_secrets);
    for (const kiv::Diagnostic* diagnostic : kiv::sorted_diagnostics(result.diagnostics)) {
        std::string line = kiv::mask_text(kiv::diagnostic_text(*diagnostic)).str();
        line += '\n';
        std::fputs(line.c_str(), stdout);
    }
    if (!result.project) return 2;
    return kiv::has_errors(result.diagnostics) ? 1 : 0;
}
