/*
 * Stores what the parser found on one level and answers queries about it, with the next level
 * owned through `sub_`. Given values and defaults are kept in separate maps, so a default never
 * makes an argument count as given. The free functions walk the chain of levels from the root
 * down.
 */
#include "lib/cli/matches.h"

namespace cli {

std::optional<std::string> Matches::value(std::string_view id) const {
    // The list is empty when the argument was given without a value, as a flag is; the default is
    // then tried.
    if (auto it = values_.find(id); it != values_.end() && !it->second.empty()) return it->second.front();
    if (auto it = defaults_.find(id); it != defaults_.end()) return it->second;
    return std::nullopt;
}

std::vector<std::string> Matches::values(std::string_view id) const {
    // Unlike value(), an argument given without a value yields an empty list here, not the
    // default.
    if (auto it = values_.find(id); it != values_.end()) return it->second;
    if (auto it = defaults_.find(id); it != defaults_.end()) return {it->second};
    return {};
}

void Matches::add(const std::string& id, std::optional<std::string> value) {
    // An id enters the order once, at its first occurrence, so repeats don't show up in the
    // parser's pairwise checks.
    if (explicit_.insert(id).second) order_.push_back(id);
    // Creates the entry even when there is no value to add.
    auto& list = values_[id];
    if (value) list.push_back(std::move(*value));
}

void Matches::set_default(const std::string& id, std::string value) { defaults_[id] = std::move(value); }

Matches& Matches::start_subcommand(std::string name) {
    // Replaces an earlier subcommand, which would leave a reference to it dangling.
    sub_ = std::make_unique<Matches>(std::move(name));
    return *sub_;
}

std::optional<std::string> deepest_value(const Matches& root, std::string_view id) {
    std::optional<std::string> found;
    for (const Matches* m = &root; m != nullptr; m = m->subcommand()) {
        // Deeper levels overwrite shallower ones: with the value "a" on the root and "b" on the
        // subcommand, the result is "b".
        if (m->given(id)) found = m->value(id);
    }
    return found ? found : root.value(id);
}

bool any_level_flag(const Matches& root, std::string_view id) {
    for (const Matches* m = &root; m != nullptr; m = m->subcommand()) {
        if (m->flag(id)) return true;
    }
    return false;
}

const Matches& leaf(const Matches& root) {
    const Matches* m = &root;
    while (m->subcommand() != nullptr) m = m->subcommand();
    return *m;
}

}  // namespace cli
