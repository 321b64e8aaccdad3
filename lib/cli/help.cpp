/*
 * Renders help pages and usage lines from a command and the list of arguments it accepts.
 * accepted_args() builds that list, and usage_line() and render_help() take it as a parameter, so
 * a caller passes the same list to both. render_help() first turns subcommands and arguments into
 * name and text entries, grouped by section, and then write_section() lays each group out in a
 * compact or a long form. Names come in two styles: help_name() for the help column and
 * arg_display() for usage lines and error messages.
 */
#include "lib/cli/help.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace cli {
namespace {

std::string value_part(const Arg& arg) {
    switch (arg.kind) {
        case ArgKind::flag:
            return "";
        case ArgKind::option:
            return fmt::format(" <{}>", arg.value_name);
        case ArgKind::optional_option:
            return fmt::format(" [{}]", arg.value_name);
        case ArgKind::list_option:
            return fmt::format(" <{}>...", arg.value_name);
        // The positional kinds end here, because positional_display() writes their value name
        // itself.
        default:
            return "";
    }
}

std::string positional_display(const Arg& arg) {
    // Both positional_list and trailing can take several words, so they get the dots: an optional
    // list named SELECTOR shows as "[SELECTOR]...".
    const bool many = arg.kind != ArgKind::positional;
    std::string text =
        arg.required ? fmt::format("<{}>", arg.value_name) : fmt::format("[{}]", arg.value_name);
    return many ? text + "..." : text;
}

// The left column of an option in help: "-s, --select <SELECTOR>..." or "    --json".
std::string help_name(const Arg& arg) {
    if (arg.is_positional()) return positional_display(arg);
    // The four spaces are as wide as "-s, ", so long names line up whether or not there is a short
    // one.
    std::string text = arg.short_name != 0 ? fmt::format("-{}, ", arg.short_name) : std::string("    ");
    if (!arg.long_name.empty()) text += "--" + arg.long_name;
    return text + value_part(arg);
}

std::string possible_names(const Arg& arg) {
    std::string names;
    for (const auto& value : arg.possible_values) {
        if (!names.empty()) names += ", ";
        names += value.name;
    }
    return names;
}

// Decides whether the long help lists the values one per line; when no value has a help text, the
// bracketed list says as much.
bool values_have_help(const Arg& arg) {
    return std::any_of(arg.possible_values.begin(), arg.possible_values.end(),
                       [](const PossibleValue& v) { return !v.help.empty(); });
}

// The help text with its default and its bracketed list of values.
std::string short_text(const Arg& arg) {
    std::string text = arg.help;
    // Puts a space between pieces but none in front, so an argument without help text starts
    // directly with its bracket.
    auto append = [&](const std::string& piece) {
        if (!text.empty()) text += ' ';
        text += piece;
    };
    if (arg.default_value) append(fmt::format("[default: {}]", *arg.default_value));
    if (!arg.possible_values.empty()) append(fmt::format("[possible values: {}]", possible_names(arg)));
    return text;
}

// One row of a help section, independent of where it came from: an argument, a subcommand or a
// built-in option.
struct Entry {
    std::string name;
    std::string text;
    std::vector<std::string> value_lines;  // the long help's one-value-per-line list
};

// Gives the compact text unless the long help is wanted and some value has its own help. In that
// case the values move from the brackets into `value_lines`, while the default stays in the text.
Entry entry_for(const Arg& arg, bool long_help) {
    if (!long_help || !values_have_help(arg)) return {help_name(arg), short_text(arg), {}};
    Entry entry{help_name(arg), arg.help, {}};
    if (arg.default_value) entry.text += fmt::format(" [default: {}]", *arg.default_value);
    std::size_t width = 0;
    for (const auto& v : arg.possible_values) width = std::max(width, v.name.size());
    for (const auto& v : arg.possible_values) {
        // The width has one more place for the colon. With "auto" and "never" the column is 6
        // wide, so the help of both values starts at the same place.
        entry.value_lines.push_back(v.help.empty()
                                        ? fmt::format("- {}", v.name)
                                        : fmt::format("- {:<{}} {}", v.name + ":", width + 1, v.help));
    }
    return entry;
}

void write_section(std::string& out, std::string_view title, const std::vector<Entry>& entries,
                   bool long_help) {
    // An empty section leaves no title behind, so render_help() can pass each section without
    // testing it.
    if (entries.empty()) return;
    std::size_t width = 0;
    for (const auto& e : entries) width = std::max(width, e.name.size());
    out += fmt::format("\n{}:\n", title);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // The long form puts the text on a line below the name and a blank line between entries,
        // so it has no use for the column width.
        if (long_help) {
            if (i > 0) out += '\n';
            out += fmt::format("  {}\n", e.name);
            if (!e.text.empty()) out += fmt::format("          {}\n", e.text);
            if (!e.value_lines.empty()) {
                out += "\n          Possible values:\n";
                for (const auto& line : e.value_lines) out += fmt::format("          {}\n", line);
            }
            continue;
        }
        // A name without text is written unpadded, which keeps trailing spaces out of the page.
        if (e.text.empty())
            out += fmt::format("  {}\n", e.name);
        else
            out += fmt::format("  {:<{}}  {}\n", e.name, width, e.text);
    }
}

}  // namespace

// The result points into `command.args` and at the arguments behind `inherited`, so those must
// stay in place, with nothing added to their vectors, for as long as the list is used. The
// command's own arguments come first.
std::vector<const Arg*> accepted_args(const Command& command, const std::vector<const Arg*>& inherited) {
    std::vector<const Arg*> args;
    for (const auto& arg : command.args) args.push_back(&arg);
    for (const Arg* global : inherited) {
        // An argument declared here hides an inherited one with the same id, so a command can
        // redeclare a global argument without it being listed twice.
        const bool shadowed = std::any_of(command.args.begin(), command.args.end(),
                                          [&](const Arg& a) { return a.id == global->id; });
        if (!shadowed) args.push_back(global);
    }
    return args;
}

// Uses a single name, the long one when there is one, as in "--select <SELECTOR>..."; the short
// one appears just for arguments that have no other.
std::string arg_display(const Arg& arg) {
    if (arg.is_positional()) return positional_display(arg);
    if (arg.long_name.empty()) return fmt::format("-{}{}", arg.short_name, value_part(arg));
    return "--" + arg.long_name + value_part(arg);
}

// Builds the line in a fixed order: path, "[OPTIONS]", required options, required groups,
// positionals, subcommand. An example is "tool run [OPTIONS] --out <FILE> [SELECTOR]...". The
// arguments are walked more than once because positionals go last wherever they were declared.
std::string usage_line(const Command& command, std::string_view path, const std::vector<const Arg*>& args) {
    std::string usage(path);
    // The built-in -h is not in `args`, so a command without options of its own shows no
    // "[OPTIONS]".
    const bool has_options =
        std::any_of(args.begin(), args.end(), [](const Arg* a) { return !a->is_positional(); });
    if (has_options) usage += " [OPTIONS]";
    for (const Arg* arg : args) {
        if (arg->required && !arg->is_positional()) usage.append(" ").append(arg_display(*arg));
    }
    for (const auto& group : command.groups) {
        // A group that may be left out adds nothing; its members are already covered by
        // "[OPTIONS]" or shown as positionals.
        if (!group.required) continue;
        std::string alternatives;
        for (const auto& id : group.members) {
            // Members are looked up among the command's own arguments, and an id that isn't found
            // there is passed over. Two flags give "<--all|--none>".
            if (const Arg* member = command.find_arg(id)) {
                if (!alternatives.empty()) alternatives += '|';
                alternatives += arg_display(*member);
            }
        }
        usage += " <" + alternatives + ">";
    }
    for (const Arg* arg : args) {
        if (arg->is_positional()) usage.append(" ").append(positional_display(*arg));
    }
    if (!command.subcommands.empty()) usage += command.subcommand_required ? " <COMMAND>" : " [COMMAND]";
    return usage;
}

std::string render_help(const Command& command, std::string_view path, const std::vector<const Arg*>& args,
                        bool long_help) {
    std::vector<Entry> commands;
    for (const auto& sub : command.subcommands) {
        std::string text = sub.about;
        if (!sub.visible_aliases.empty()) {
            std::string aliases;
            for (const auto& alias : sub.visible_aliases) aliases += (aliases.empty() ? "" : ", ") + alias;
            text += fmt::format(" [aliases: {}]", aliases);
        }
        commands.push_back({sub.name, text, {}});
    }
    // The parser handles the word "help" itself wherever there are subcommands, so the entry is
    // added here under the same condition.
    if (!command.subcommands.empty())
        commands.push_back({"help", "Print this message or the help of the given subcommand(s)", {}});

    std::vector<Entry> positionals;
    std::vector<Entry> options;
    // Sections of their own, after "Options", in the order their first argument comes.
    std::vector<std::pair<std::string, std::vector<Entry>>> headed;
    // Sorts the arguments into sections without changing their order within each one.
    for (const Arg* arg : args) {
        if (arg->is_positional()) {
            positionals.push_back(entry_for(*arg, long_help));
        } else if (arg->heading.empty()) {
            options.push_back(entry_for(*arg, long_help));
        } else {
            auto section = std::find_if(headed.begin(), headed.end(),
                                        [&](const auto& s) { return s.first == arg->heading; });
            // insert() can reallocate the vector, so `section` takes the iterator it returns,
            // which points at the new section.
            if (section == headed.end()) section = headed.insert(headed.end(), {arg->heading, {}});
            section->second.push_back(entry_for(*arg, long_help));
        }
    }
    // The parser answers these options without a declaration, so they are not in `args` and are
    // added by hand. They come after the declared options without a heading.
    options.push_back(
        {"-h, --help",
         long_help ? "Print help (see a summary with '-h')" : "Print help (see more with '--help')",
         {}});
    if (command.version) options.push_back({"-V, --version", "Print version", {}});

    std::string out;
    if (!command.about.empty()) out += command.about + "\n\n";
    out += "Usage: " + usage_line(command, path, args) + "\n";
    // Subcommands keep the compact form even in the long help.
    write_section(out, "Commands", commands, false);
    write_section(out, "Arguments", positionals, long_help);
    write_section(out, "Options", options, long_help);
    for (const auto& [heading, entries] : headed) write_section(out, heading, entries, long_help);
    return out;
}

}  // namespace cli
