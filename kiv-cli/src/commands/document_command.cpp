/*
 * Turns one input file into one JSON document on disk. The project is opened first, then the
 * output path is chosen and checked, the input text is read, the caller's `work` callback builds
 * the document from both, and the result is written. Each step needs the one before it, so the
 * first failure ends the run.
 */
#include "kiv-cli/src/commands/document_command.h"

#include <nlohmann/json.hpp>

#include "kiv-cli/src/commands/project_loading.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/query/input_file.h"
#include "kiv-core/src/query/output_document.h"
#include "lib/base/broken_invariant.h"

namespace kiv {

namespace {

// `--output-file`, else its old name, which is still honoured after a warning.
std::filesystem::path output_path(const OutputFileArgs& output, const ConsoleOutput& console) {
    // The new option wins when both are given, and then the deprecation warning isn't printed.
    if (output.output_file) return *output.output_file;
    // Guards the dereference below: reading an empty optional would be undefined behaviour.
    if (!output.output_json) base::broken_invariant("the argument parser let no output file through");
    print_warning(console, LineStyle::yellow, "Deprecated",
                  "--output-json here is now --output-file; the old name stops working in 0.5");
    return *output.output_json;
}

}  // namespace

int run_document_command(const ProjectArgs& project_args, const OutputFileArgs& output,
                         const std::filesystem::path& input, const ConsoleOutput& console,
                         const DocumentWork& work) {
    OpenSteps steps;
    steps.plugins = PluginStep::none;
    std::optional<OpenedProject> loaded = open_command_project(console, project_args, std::move(steps));
    // Nothing is printed at this point, unlike at the later failures.
    if (!loaded) return 2;
    // A reference into `loaded`, which therefore has to stay alive until the document is written.
    const Project& project = loaded->project;
    const std::filesystem::path output_file = output_path(output, console);
    // Before the work, so that nothing runs for a document that can't be written.
    if (auto writable = check_output_document_path(project.project_folder, output_file); !writable) {
        print_error(console, writable.error().message);
        return 2;
    }

    auto text = read_input_text(project.project_folder, input);
    if (!text) {
        print_error(console, text.error().message);
        return 2;
    }
    auto document = work(project, *text);
    if (!document) {
        print_error(console, document.error().message);
        return 2;
    }
    if (auto written = write_output_document(project.project_folder, output_file, *document); !written) {
        print_error(console, written.error().message);
        return 2;
    }
    return 0;
}

}  // namespace kiv
