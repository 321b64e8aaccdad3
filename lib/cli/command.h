#pragma once
// The declarative command tree that the parser reads: commands, their arguments, their
// relations and the texts that help and usage errors show.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

enum class ArgKind {
    flag,             // no value; true when given
    option,           // exactly one value, as the next word or joined by "="
    optional_option,  // zero or one value; `missing_value` when given bare
    list_option,      // one or more values per occurrence, up to the next word starting with "-"
    positional,       // one word
    positional_list,  // every remaining positional word
    trailing,         // every word after the first one, options included
};

struct PossibleValue {
    std::string name;
    std::string help;  // may be empty
};

// Checks one value: nothing when it is accepted, else the reason shown in the usage error.
using ValueCheck = std::function<std::optional<std::string>(std::string_view)>;

struct Arg {
    std::string id;
    ArgKind kind = ArgKind::flag;
    char short_name = 0;
    std::string long_name;                    // without the leading "--"
    std::vector<std::string> hidden_aliases;  // long names accepted but never shown
    std::string value_name;
    std::string help;
    std::optional<std::string> default_value;  // stored when the argument is absent
    std::optional<std::string> missing_value;  // stored when an optional option is given bare
    std::vector<PossibleValue> possible_values;
    ValueCheck check;
    bool required = false;
    bool global = false;  // accepted on this command and every command below it
    bool repeatable = false;
    bool non_empty = false;              // an empty value is refused (paths)
    std::vector<std::string> conflicts;  // ids of arguments that may not be given with this one
    std::vector<std::string> requires_;  // ids of arguments that must be given with this one
    std::string heading;                 // the help section that lists it; empty: "Options"

    // Taken by place on the command line rather than by name.
    bool is_positional() const {
        return kind == ArgKind::positional || kind == ArgKind::positional_list || kind == ArgKind::trailing;
    }
};

// A set of arguments of which exactly one must be given (when `required`) or at most one.
struct ExclusiveGroup {
    std::vector<std::string> members;
    bool required = false;
};

struct Command {
    std::string name;
    std::string about;
    std::vector<Arg> args = {};
    std::vector<ExclusiveGroup> groups = {};
    std::vector<Command> subcommands = {};
    std::vector<std::string> visible_aliases = {};
    bool subcommand_required = false;
    bool help_when_empty = false;             // no words at all shows the help as a usage error
    std::optional<std::string> version = {};  // -V/--version on this command only
    // Declares the rest of the command (arguments, groups, subcommands) into it. A tree can hold
    // a subcommand by its name, about and aliases alone, so that a parse declares only the
    // commands that its words reach.
    void (*declare)(Command&) = nullptr;

    Command& arg(Arg a) {
        args.push_back(std::move(a));
        return *this;
    }
    Command& subcommand(Command c) {
        subcommands.push_back(std::move(c));
        return *this;
    }
    const Command* find_subcommand(std::string_view word) const;
    const Arg* find_arg(std::string_view id) const;
};

// Shorthands for building argument declarations.
Arg flag(std::string id, std::string long_name, std::string help);
Arg option(std::string id, std::string long_name, std::string value_name, std::string help);
Arg positional(std::string id, std::string value_name, std::string help);

}  // namespace cli
