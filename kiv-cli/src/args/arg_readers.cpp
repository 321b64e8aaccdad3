/*
 * Fetches values from a parsed command line by argument id and turns them into typed ones;
 * failures come back as message text in the ArgsResult.
 */
#include "kiv-cli/src/args/arg_readers.h"

#include <fmt/format.h>

namespace kiv {

ArgsResult<std::string> required_value(const cli::Matches& m, std::string_view id) {
    auto v = m.value(id);
    if (!v) return std::unexpected(fmt::format("the following required argument was not provided: {}", id));
    return *v;
}

std::optional<std::filesystem::path> optional_path(const cli::Matches& m, std::string_view id) {
    if (auto v = m.value(id)) return std::filesystem::path(*v);
    return std::nullopt;
}

ArgsResult<std::vector<VarAssignment>> read_vars(const cli::Matches& m) {
    std::vector<VarAssignment> vars;
    for (const auto& text : m.values("vars")) {
        // The first text that doesn't parse ends the reading, and the pairs gathered so far are
        // dropped.
        auto pair = parse_var_assignment(text);
        if (!pair) return std::unexpected(pair.error());
        vars.push_back(std::move(*pair));
    }
    return vars;
}

// Falls back to text both when no value is present and when the value isn't a name in
// output_format_values.
OutputFormat read_output_format(const cli::Matches& m) {
    return parse_output_format(m.value("output").value_or("text")).value_or(OutputFormat::text);
}

}  // namespace kiv
