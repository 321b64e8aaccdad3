/*
 * Parses command-line words against the command tree, one LevelParser for each command entered.
 * run() sends each word to the option, positional or subcommand methods, which store what they
 * accept through record() into that level's Matches. At a subcommand the level is closed by
 * finish() and a new parser takes the remaining words, with the global arguments passed down. A
 * method that returns an Exit, for an error, help or version text, ends the whole parse; an empty
 * optional means that it goes on. Declarations holds the commands filled in on the way, which the
 * argument pointers refer to.
 */
#include "lib/cli/parser.h"

#include <algorithm>
#include <deque>
#include <optional>

#include <fmt/format.h>

#include "lib/cli/help.h"
#include "lib/cli/suggest.h"
#include "lib/text/utf8.h"

namespace cli {

// An alias finds the same declaration as the name, so callers go on with `name` and the alias
// doesn't spread further. Gives null when nothing matches.
const Command* Command::find_subcommand(std::string_view word) const {
    for (const auto& sub : subcommands) {
        if (sub.name == word) return &sub;
        if (std::find(sub.visible_aliases.begin(), sub.visible_aliases.end(), word) !=
            sub.visible_aliases.end())
            return &sub;
    }
    return nullptr;
}

const Arg* Command::find_arg(std::string_view id) const {
    for (const auto& arg : args) {
        if (arg.id == id) return &arg;
    }
    return nullptr;
}

// This and the next two builders leave the other fields at their defaults, so the argument is
// optional, not repeatable and not global until the caller changes it.
Arg flag(std::string id, std::string long_name, std::string help) {
    Arg a;
    a.id = std::move(id);
    a.kind = ArgKind::flag;
    a.long_name = std::move(long_name);
    a.help = std::move(help);
    return a;
}

Arg option(std::string id, std::string long_name, std::string value_name, std::string help) {
    Arg a;
    a.id = std::move(id);
    a.kind = ArgKind::option;
    a.long_name = std::move(long_name);
    a.value_name = std::move(value_name);
    a.help = std::move(help);
    return a;
}

Arg positional(std::string id, std::string value_name, std::string help) {
    Arg a;
    a.id = std::move(id);
    a.kind = ArgKind::positional;
    a.value_name = std::move(value_name);
    a.help = std::move(help);
    return a;
}

namespace {

// A lone "-" is an ordinary word and can be a value or a positional. A word such as "-5" counts as
// an option.
bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

std::string error_text(std::string_view message, std::string_view tip, std::string_view usage) {
    std::string out = fmt::format("error: {}\n\n", message);
    if (!tip.empty()) out += fmt::format("  tip: {}\n\n", tip);
    out += fmt::format("Usage: {}\n\nFor more information, try '--help'.\n", usage);
    return out;
}

// The full declarations of the commands that one parse enters, kept while it runs.
class Declarations {
  public:
    // A command with a `declare` function is copied and the copy filled in, so the caller's tree
    // stays unchanged. Clearing `declare` on the copy makes a later call with it return it as it
    // is instead of declaring its arguments twice.
    const Command& of(const Command& command) {
        if (command.declare == nullptr) return command;
        Command& full = declared_.emplace_back(command);
        full.declare = nullptr;
        command.declare(full);
        return full;
    }

  private:
    // A deque keeps references to its elements valid while it grows at the end; the parsers of
    // upper levels hold references and Arg pointers into earlier entries.
    std::deque<Command> declared_;
};

// Parses the words of one level and, on finding a subcommand, the levels below it.
class LevelParser {
  public:
    // Everything after this point reads `command_`, the filled-in declaration, and not the
    // `command` parameter, which may be a bare name still to be declared.
    LevelParser(Declarations& declarations, const Command& command, std::string path,
                std::vector<const Arg*> inherited, std::span<const std::string> words, Matches& out)
        : declarations_(declarations),
          command_(declarations.of(command)),
          path_(std::move(path)),
          inherited_(std::move(inherited)),
          args_(accepted_args(command_, inherited_)),
          words_(words),
          out_(out) {}

    std::optional<Exit> run() {
        while (pos_ < words_.size()) {
            const std::string& word = words_[pos_];
            // Once a trailing argument has begun, it takes each word as it stands, "--" and
            // "--help" included.
            if (trailing_) {
                out_.add(trailing_->id, word);
                ++pos_;
                continue;
            }
            // The first "--" is dropped and turns off option parsing on this level; a second one
            // is then an ordinary word.
            if (!only_positionals_ && word == "--") {
                only_positionals_ = true;
                ++pos_;
                continue;
            }
            std::optional<Exit> exit;
            // A plain word on a command with subcommands must name one of them, and the level
            // below consumes the rest, so the loop returns there. Such a command therefore gets no
            // positional words through this loop.
            if (!only_positionals_ && word.starts_with("--"))
                exit = long_option(word);
            else if (!only_positionals_ && looks_like_option(word))
                exit = short_options(word);
            else if (!command_.subcommands.empty())
                return subcommand(word);
            else
                exit = positional_word(word);
            if (exit) return exit;
        }
        // Reached when no word chose a subcommand, as subcommand() would have returned. This comes
        // before finish(), so the missing subcommand is reported ahead of missing arguments.
        if (command_.subcommand_required) {
            if (words_.empty() && command_.help_when_empty)
                return Exit{render_help(command_, path_, args_, false), false, 2};
            return error("a subcommand is required but one was not provided");
        }
        return finish();
    }

  private:
    // Usage errors carry false and 2, while help and version texts that were asked for carry true
    // and 0. The usage line is that of the level being parsed.
    Exit error(std::string_view message, std::string_view tip = {}) const {
        return Exit{error_text(message, tip, usage_line(command_, path_, args_)), false, 2};
    }

    Exit help(bool long_help) const { return Exit{render_help(command_, path_, args_, long_help), true, 0}; }

    // Hidden aliases match here, but long_option() leaves them out of the names it suggests.
    const Arg* by_long(std::string_view name) const {
        for (const Arg* arg : args_) {
            if (arg->is_positional()) continue;
            if (arg->long_name == name) return arg;
            if (std::find(arg->hidden_aliases.begin(), arg->hidden_aliases.end(), name) !=
                arg->hidden_aliases.end())
                return arg;
        }
        return nullptr;
    }

    const Arg* by_short(char c) const {
        for (const Arg* arg : args_) {
            if (arg->short_name == c) return arg;
        }
        return nullptr;
    }

    // Gives the trailing argument that has no words yet, or null.
    const Arg* open_trailing() const {
        for (const Arg* arg : args_) {
            if (arg->kind == ArgKind::trailing && !out_.given(arg->id)) return arg;
        }
        return nullptr;
    }

    // A word that starts like an option but is the first word handed on by a trailing argument.
    bool start_trailing(const std::string& word) {
        const Arg* trailing = open_trailing();
        // The trailing argument must be the next positional in line. If one before it is still
        // unfilled, the word is refused as an unknown option instead of being handed on.
        if (trailing == nullptr || next_positional() != trailing) return false;
        // From here on run() gives the remaining words to this argument.
        trailing_ = trailing;
        out_.add(trailing->id, word);
        ++pos_;
        return true;
    }

    // Splits at the first "=": "--color=never" gives the name "color" and the value "never".
    // "--color=" attaches an empty value, which is not the same as having none.
    std::optional<Exit> long_option(const std::string& word) {
        const std::string_view body = std::string_view(word).substr(2);
        const std::size_t eq = body.find('=');
        const std::string_view name = body.substr(0, eq);
        std::optional<std::string> attached;
        if (eq != std::string_view::npos) attached = std::string(body.substr(eq + 1));

        // The built-in names are tested before the declared ones. With a value attached, as in
        // "--help=x", the word goes through the normal lookup.
        if (name == "help" && !attached) return help(true);
        if (name == "version" && command_.version && !attached) return version();
        const Arg* arg = by_long(name);
        if (arg == nullptr) {
            // An unknown option may be the start of a trailing argument, so that is tried before
            // an error is made.
            if (start_trailing(word)) return std::nullopt;
            std::vector<std::string> names;
            for (const Arg* a : args_)
                if (!a->long_name.empty()) names.push_back(a->long_name);
            names.push_back("help");
            if (command_.version) names.push_back("version");
            std::string tip;
            if (auto close = closest_word(name, names))
                tip = fmt::format("a similar argument exists: '--{}'", *close);
            return error(fmt::format("unexpected argument '--{}' found", name), tip);
        }
        // take_values() reads separate values from `pos_`, so the name has to be passed first.
        ++pos_;
        return take_values(*arg, attached);
    }

    // Reads a cluster letter by letter. Flags are recorded one after another, and the first option
    // that takes a value claims the rest of the word: with a flag -v and an option -o, "-vofile"
    // records v and then gives "file" to o.
    std::optional<Exit> short_options(const std::string& word) {
        for (std::size_t i = 1; i < word.size(); ++i) {
            const char c = word[i];
            // -h is answered before the declared arguments are searched, so a declared short name
            // "h" would not be reached.
            if (c == 'h') return help(false);
            if (c == 'V' && command_.version) return version();
            const Arg* arg = by_short(c);
            if (arg == nullptr) {
                // Just the first letter can start a trailing argument; later in the word, flags
                // from the same cluster have already been recorded.
                if (i == 1 && start_trailing(word)) return std::nullopt;
                return error(fmt::format("unexpected argument '-{}' found", std::string(1, c)));
            }
            if (arg->kind == ArgKind::flag) {
                if (auto exit = record(*arg, std::nullopt)) return exit;
                continue;
            }
            std::optional<std::string> attached;
            if (i + 1 < word.size()) {
                std::string_view rest = std::string_view(word).substr(i + 1);
                // One "=" is dropped, so "-ofile" and "-o=file" mean the same, and "-o=" attaches
                // an empty value.
                if (rest.front() == '=') rest.remove_prefix(1);
                attached = std::string(rest);
            }
            ++pos_;
            return take_values(*arg, attached);
        }
        // The word held nothing but flags. It is passed here, after the loop, because the letters
        // are read from it until then.
        ++pos_;
        return std::nullopt;
    }

    Exit version() const { return Exit{fmt::format("{} {}\n", command_.name, *command_.version), true, 0}; }

    // False at the end of the words and before anything that looks like an option. A value that
    // starts with "-" therefore has to be joined to its option, as in "--offset=-5".
    bool next_is_value() const { return pos_ < words_.size() && !looks_like_option(words_[pos_]); }

    // Takes the values of an option whose name was just read; `pos_` stands after the name.
    std::optional<Exit> take_values(const Arg& arg, const std::optional<std::string>& attached) {
        switch (arg.kind) {
            case ArgKind::flag:
                if (attached)
                    return error(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                             *attached, arg_display(arg)));
                return record(arg, std::nullopt);
            case ArgKind::option:
                if (attached) return record(arg, *attached);
                if (!next_is_value()) return missing_value(arg);
                return record(arg, words_[pos_++]);
            // A following plain word is taken as the value, even if the user meant it as a
            // positional. The bare form needs an option or the end of the words after it.
            case ArgKind::optional_option:
                if (attached) return record(arg, *attached);
                if (next_is_value()) return record(arg, words_[pos_++]);
                return record(arg, arg.missing_value.value_or(""));
            case ArgKind::list_option: {
                // A joined value is the sole one of its occurrence: in "--select=a b", the word
                // "b" is left for the positionals.
                if (attached) return record(arg, *attached);
                if (!next_is_value()) return missing_value(arg);
                // The test above ensures at least one value. The list ends at the next option, at
                // "--" or at the end of the words.
                while (next_is_value()) {
                    if (auto exit = record(arg, words_[pos_++])) return exit;
                }
                return std::nullopt;
            }
            default:
                return std::nullopt;
        }
    }

    Exit missing_value(const Arg& arg) const {
        std::string message =
            fmt::format("a value is required for '{}' but none was supplied", arg_display(arg));
        message += possible_values_note(arg);
        return error(message);
    }

    static std::string possible_values_note(const Arg& arg) {
        if (arg.possible_values.empty()) return "";
        std::string names;
        for (const auto& v : arg.possible_values) names += (names.empty() ? "" : ", ") + v.name;
        return fmt::format("\n  [possible values: {}]", names);
    }

    // Stores one occurrence (a flag has no value) after the checks of its value.
    std::optional<Exit> record(const Arg& arg, std::optional<std::string> value) {
        // These kinds hold several values by nature, so a second one is no error even when
        // `repeatable` is unset.
        const bool many = arg.repeatable || arg.kind == ArgKind::list_option ||
                          arg.kind == ArgKind::positional_list || arg.kind == ArgKind::trailing;
        if (!many && out_.given(arg.id) && !occurrence_continues_)
            return error(fmt::format("the argument '{}' cannot be used multiple times", arg_display(arg)));
        if (value) {
            // The check comes before the value is stored and may rewrite it, so what is stored is
            // the checked form.
            if (auto exit = check_value(arg, *value)) return exit;
        }
        out_.add(arg.id, std::move(value));
        return std::nullopt;
    }

    // Returns nothing when the value is accepted. An argument with a list of possible values is
    // decided by that list alone; the tests further down apply to the others.
    std::optional<Exit> check_value(const Arg& arg, std::string& value) const {
        if (!arg.possible_values.empty()) {
            // Replaces invalid bytes first, so that the value can be quoted in the error message.
            value = text::to_utf8_lossy(value);
            const bool known = std::any_of(arg.possible_values.begin(), arg.possible_values.end(),
                                           [&](const PossibleValue& v) { return v.name == value; });
            if (known) return std::nullopt;
            return error(fmt::format("invalid value '{}' for '{}'", value, arg_display(arg)) +
                         possible_values_note(arg));
        }
        // The value isn't quoted here because its bytes can't be shown as text. The custom check
        // below can rely on valid UTF-8.
        if (!text::is_valid_utf8(value)) return error("invalid UTF-8 was detected in one or more arguments");
        if (arg.non_empty && value.empty())
            return error(fmt::format("invalid value '' for '{}': a value is required, and it can't be empty",
                                     arg_display(arg)));
        if (arg.check) {
            if (auto reason = arg.check(value))
                return error(
                    fmt::format("invalid value '{}' for '{}': {}", value, arg_display(arg), *reason));
        }
        return std::nullopt;
    }

    // Finds the argument for the next plain word, in declaration order. A single positional is
    // passed over once it is filled, but a positional_list is returned again for each word, so a
    // positional declared after it gets none.
    const Arg* next_positional() const {
        for (const Arg* arg : args_) {
            if (!arg->is_positional()) continue;
            if (arg->kind == ArgKind::positional && out_.given(arg->id)) continue;
            if (arg->kind == ArgKind::trailing && out_.given(arg->id)) continue;
            return arg;
        }
        return nullptr;
    }

    std::optional<Exit> positional_word(const std::string& word) {
        const Arg* arg = next_positional();
        if (arg == nullptr) return error(fmt::format("unexpected argument '{}' found", word));
        ++pos_;
        occurrence_continues_ = arg->kind == ArgKind::positional_list;
        auto exit = record(*arg, word);
        occurrence_continues_ = false;
        // The first word of a trailing argument arrives here and is checked like any value; the
        // words after it are taken in run() without checks.
        if (!exit && arg->kind == ArgKind::trailing) trailing_ = arg;
        return exit;
    }

    std::optional<Exit> subcommand(const std::string& word) {
        // The built-in wins over a declared subcommand named "help".
        if (word == "help") return help_subcommand();
        const Command* sub = command_.find_subcommand(word);
        if (sub == nullptr) {
            std::vector<std::string> names;
            for (const auto& s : command_.subcommands) names.push_back(s.name);
            std::string tip;
            if (auto close = closest_word(word, names))
                tip = fmt::format("a similar subcommand exists: '{}'", *close);
            return error(fmt::format("the subcommand '{}' wasn't recognized", text::to_utf8_lossy(word)),
                         tip);
        }
        // This level is completed before the next one starts, so its errors come first and its
        // defaults are in place. A missing required argument here is reported without looking at
        // the words below.
        if (auto exit = finish()) return exit;
        // The level below accepts the globals of all levels above it. The pointers stay good
        // because the commands live in `declarations_` or in the caller's tree.
        std::vector<const Arg*> globals = inherited_;
        for (const auto& arg : command_.args)
            if (arg.global) globals.push_back(&arg);
        Matches& below = out_.start_subcommand(sub->name);
        // The new parser starts after the subcommand's name: for the words "run", "x" with `pos_`
        // at 0 it gets just "x".
        LevelParser next(declarations_, *sub, path_ + " " + sub->name, std::move(globals),
                         words_.subspan(pos_ + 1), below);
        return next.run();
    }

    // `help` followed by subcommand names shows the long help of the command they name.
    std::optional<Exit> help_subcommand() {
        // finish() isn't called on this route, so help is shown even when required arguments are
        // missing.
        const Command* target = &command_;
        std::string path = path_;
        std::vector<const Arg*> globals = inherited_;
        for (std::size_t i = pos_ + 1; i < words_.size(); ++i) {
            const Command* sub = target->find_subcommand(words_[i]);
            // Each word after "help" must name a subcommand of the one before it; an option here
            // is an unknown subcommand as well.
            if (sub == nullptr)
                return Exit{error_text(fmt::format("the subcommand '{}' wasn't recognized",
                                                   text::to_utf8_lossy(words_[i])),
                                       {}, path_ + " help [COMMAND]..."),
                            false, 2};
            // The globals are collected before `target` moves down, so they come from the commands
            // above the one shown.
            for (const auto& arg : target->args)
                if (arg.global) globals.push_back(&arg);
            path += " " + sub->name;
            // The subcommand may be just a name and an about text so far. It must be declared
            // before its arguments can be shown or the next word looked up in it.
            target = &declarations_.of(*sub);
        }
        return Exit{render_help(*target, path, accepted_args(*target, globals), true), true, 0};
    }

    // The checks of a level once its words are read: relations, required arguments, defaults.
    std::optional<Exit> finish() {
        const auto& order = out_.given_order();
        // Compares each argument with those first given before it, so the message names the later
        // one first: "--a --b" reports that '--b' cannot be used with '--a'. The ids come from
        // arguments in `args_`, so find() succeeds for them.
        for (std::size_t i = 0; i < order.size(); ++i) {
            const Arg* later = find(order[i]);
            for (std::size_t j = 0; j < i; ++j) {
                const Arg* earlier = find(order[j]);
                if (conflicting(*later, *earlier))
                    return error(fmt::format("the argument '{}' cannot be used with '{}'",
                                             arg_display(*later), arg_display(*earlier)));
            }
        }
        std::vector<std::string> missing;
        // Collects the missing arguments instead of stopping at the first, so that one message can
        // list them. A default doesn't help here, since given() ignores defaults.
        for (const Arg* arg : args_)
            if (arg->required && !out_.given(arg->id)) missing.push_back(arg_display(*arg));
        if (missing.size() == 1)
            return error(fmt::format("the following required argument was not provided: {}", missing[0]));
        if (missing.size() > 1) {
            std::string list;
            for (const auto& m : missing) list += "\n  " + m;
            return error("the following required arguments were not provided:" + list);
        }
        for (const auto& group : command_.groups) {
            std::vector<const Arg*> present;
            // Going through `order` puts the members in command-line order, so the message below
            // names the second one given and then the first.
            for (const auto& id : order)
                if (std::find(group.members.begin(), group.members.end(), id) != group.members.end())
                    present.push_back(find(id));
            if (present.size() > 1)
                return error(fmt::format("the argument '{}' cannot be used with '{}'",
                                         arg_display(*present[1]), arg_display(*present[0])));
            if (group.required && present.empty()) {
                std::string alternatives;
                // The result of find() is used without a test, so the members of a required group
                // must be ids of arguments accepted on this level.
                for (const auto& id : group.members)
                    alternatives += (alternatives.empty() ? "" : "|") + arg_display(*find(id));
                return error(
                    fmt::format("the following required argument was not provided: <{}>", alternatives));
            }
        }
        for (const auto& id : order) {
            const Arg* arg = find(id);
            // Runs for given arguments alone: an absent one demands nothing. The needed ids must
            // also be among the accepted arguments, as find() is dereferenced.
            for (const auto& needed : arg->requires_) {
                if (!out_.given(needed))
                    return error(fmt::format("the following required argument was not provided: {}",
                                             arg_display(*find(needed))));
            }
        }
        // Inherited globals are in `args_` too, so each level reached gets their defaults. Code
        // that wants the value the user gave has to look at given() on each level, as
        // deepest_value() does.
        for (const Arg* arg : args_)
            if (arg->default_value && !out_.given(arg->id)) out_.set_default(arg->id, *arg->default_value);
        return std::nullopt;
    }

    // A conflict counts in both directions, so declaring it on one of the two arguments is enough.
    static bool conflicting(const Arg& a, const Arg& b) {
        return std::find(a.conflicts.begin(), a.conflicts.end(), b.id) != a.conflicts.end() ||
               std::find(b.conflicts.begin(), b.conflicts.end(), a.id) != b.conflicts.end();
    }

    // Searches inherited globals as well, unlike Command::find_arg(), which knows the command's
    // own arguments alone.
    const Arg* find(std::string_view id) const {
        for (const Arg* arg : args_)
            if (arg->id == id) return arg;
        return nullptr;
    }

    // Members are initialized in the order they are declared here. `args_` is built from
    // `command_` and `inherited_` and must stay after them.
    Declarations& declarations_;
    const Command& command_;
    std::string path_;
    std::vector<const Arg*> inherited_;
    std::vector<const Arg*> args_;
    std::span<const std::string> words_;
    Matches& out_;
    // The index of the first word not yet consumed. The methods that take a word must move it
    // forward, or run() would read the same word again.
    std::size_t pos_ = 0;
    bool only_positionals_ = false;
    bool occurrence_continues_ = false;
    // Null until a trailing argument has received its first word.
    const Arg* trailing_ = nullptr;
};

}  // namespace

// The Declarations object is created first because the parser refers into it. It can end with this
// function, since Matches holds strings of its own and no pointers into the declarations.
ParseOutcome parse(const Command& root, std::span<const std::string> words) {
    Declarations declarations;
    Matches matches(root.name);
    LevelParser parser(declarations, root, root.name, {}, words, matches);
    if (auto exit = parser.run()) return *exit;
    return matches;
}

// Builds an error in the parser's format for a command named by its path below the root, as
// {"run"}, with that command's usage line.
Exit usage_error(const Command& root, std::span<const std::string> path, std::string_view message) {
    Declarations declarations;
    const Command* command = &declarations.of(root);
    std::string shown = root.name;
    std::vector<const Arg*> globals;
    for (const auto& name : path) {
        const Command* sub = command->find_subcommand(name);
        // An unknown name ends the walk, and the usage line is that of the last command found.
        if (sub == nullptr) break;
        for (const auto& arg : command->args)
            if (arg.global) globals.push_back(&arg);
        shown += " " + sub->name;
        // Each step declares the command it enters, or the next name could not be found in it and
        // its arguments would be absent from the usage line.
        command = &declarations.of(*sub);
    }
    return Exit{error_text(message, {}, usage_line(*command, shown, accepted_args(*command, globals))), false,
                2};
}

}  // namespace cli
