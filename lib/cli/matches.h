#pragma once
// What the parser found on one level of the command line, with the level below it.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class Matches {
  public:
    explicit Matches(std::string command = {}) : command_(std::move(command)) {}

    const std::string& command() const { return command_; }

    // Given on the command line (a default does not count).
    bool given(std::string_view id) const { return explicit_.contains(std::string(id)); }
    bool flag(std::string_view id) const { return given(id); }
    // The first value given, else the default, else none.
    std::optional<std::string> value(std::string_view id) const;
    // Every value given, in command-line order; the default alone when none was given.
    std::vector<std::string> values(std::string_view id) const;

    // The chosen subcommand's name as declared (an alias resolved) and its matches.
    const Matches* subcommand() const { return sub_.get(); }

    // Building, used by the parser.
    void add(const std::string& id, std::optional<std::string> value);
    void set_default(const std::string& id, std::string value);
    Matches& start_subcommand(std::string name);
    const std::vector<std::string>& given_order() const { return order_; }

  private:
    std::string command_;
    std::set<std::string> explicit_;
    std::vector<std::string> order_;
    std::map<std::string, std::vector<std::string>, std::less<>> values_;
    std::map<std::string, std::string, std::less<>> defaults_;
    std::unique_ptr<Matches> sub_;
};

// For an argument accepted on every level: the value of the deepest level that gave it,
// else the root's default.
std::optional<std::string> deepest_value(const Matches& root, std::string_view id);
bool any_level_flag(const Matches& root, std::string_view id);
// The matches of the leaf command (the root itself when there is no subcommand).
const Matches& leaf(const Matches& root);

}  // namespace cli
