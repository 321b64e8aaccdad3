/*
 * Builds the cli::Arg records from which commands declare their arguments. The specialised option
 * builders start from text_option and then set single fields of the record it returns; the
 * positional ones do the same with cli::positional. Nothing is parsed here: the functions only
 * move their texts into a record and hand it back by value.
 */
#include "kiv-cli/src/args/arg_builders.h"

namespace kiv {

cli::Arg text_option(std::string id, std::string long_name, std::string value_name, std::string help) {
    return cli::option(std::move(id), std::move(long_name), std::move(value_name), std::move(help));
}

cli::Arg path_option(std::string id, std::string long_name, std::string value_name, std::string help) {
    cli::Arg a = text_option(std::move(id), std::move(long_name), std::move(value_name), std::move(help));
    a.non_empty = true;
    return a;
}

// The kind is switched after construction, so the id, the names and the help take the same route
// as those of a single-valued option.
cli::Arg list_option(std::string id, char short_name, std::string long_name, std::string value_name,
                     std::string help) {
    cli::Arg a = text_option(std::move(id), std::move(long_name), std::move(value_name), std::move(help));
    a.kind = cli::ArgKind::list_option;
    a.short_name = short_name;
    return a;
}

cli::Arg enum_option(std::string id, std::string long_name, std::string value_name, std::string help,
                     std::vector<cli::PossibleValue> values) {
    cli::Arg a = text_option(std::move(id), std::move(long_name), std::move(value_name), std::move(help));
    a.possible_values = std::move(values);
    return a;
}

cli::Arg positional_list(std::string id, std::string value_name, std::string help) {
    cli::Arg a = cli::positional(std::move(id), std::move(value_name), std::move(help));
    a.kind = cli::ArgKind::positional_list;
    return a;
}

cli::Arg required_positional(std::string id, std::string value_name, std::string help) {
    cli::Arg a = cli::positional(std::move(id), std::move(value_name), std::move(help));
    a.required = true;
    return a;
}

// The conflict names the other argument by its id, `selector`, so a change of that id has to be
// made here too.
cli::Arg select_option(std::string help, std::string value_name) {
    cli::Arg a = list_option("select", 's', "select", std::move(value_name), std::move(help));
    a.conflicts = {"selector"};
    return a;
}

cli::Arg project_dir_option(std::string help) {
    cli::Arg a = path_option("project_dir", "project-dir", "PROJECT_DIR", std::move(help));
    a.default_value = std::string(1, '.');
    return a;
}

// Takes and returns the record by value, so it can wrap another builder's call:
// `with_default(text_option(...), "x")`.
cli::Arg with_default(cli::Arg a, std::string value) {
    a.default_value = std::move(value);
    return a;
}

cli::Arg required(cli::Arg a) {
    a.required = true;
    return a;
}

}  // namespace kiv
