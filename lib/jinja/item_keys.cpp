/*
 * Reads a dotted path from list items and numbers distinct texts once the header's inline fast
 * paths give up. Both keep state between calls: each step remembers where a map last held its
 * name, and the text index grows with every new text.
 */
#include "lib/jinja/item_keys.h"

#include <algorithm>
#include <cstdlib>

#include "lib/jinja/interpreter.h"

namespace jinja {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Splits at each dot, so `items.0` becomes a name step and an index step with index 0.
AttributeReader::AttributeReader(std::string_view path) {
    while (true) {
        auto dot = path.find('.');
        std::string_view part = path.substr(0, dot);
        Step step{std::string(part)};
        if (all_digits(part)) {
            step.is_index = true;
            step.index = std::atoll(step.name.c_str());
        }
        steps_.push_back(std::move(step));
        if (dot == std::string_view::npos) return;
        path.remove_prefix(dot + 1);
    }
}

const Value& AttributeReader::read_steps(Interp& in, const Value& item, Value& scratch, std::uint32_t line) {
    const Value* cur = &item;
    for (Step& step : steps_) {
        if (!step.is_index && cur->is_map()) {
            const auto& entries = cur->as_map().entries();
            if (step.hint >= entries.size() || !holds(entries[step.hint].first, step)) {
                std::size_t i = 0;
                while (i < entries.size() && !holds(entries[i].first, step)) ++i;
                // A miss leaves the hint at the entry count, so the step falls through to get_attr
                // and the next map is searched.
                step.hint = i;
            }
            if (step.hint < entries.size()) {
                cur = &entries[step.hint].second;
                continue;
            }
        }
        // The read finishes before scratch is replaced, since cur may point into scratch.
        Value next =
            step.is_index ? in.get_item(*cur, Value(step.index), line) : in.get_attr(*cur, step.name, line);
        scratch = std::move(next);
        cur = &scratch;
    }
    return *cur;
}

TextKeys::Found TextKeys::number_hashed(std::string_view text) {
    // The first call, with eight texts stored, copies them in under numbers 0 to 7; a new ninth
    // gets 8.
    if (index_.empty())
        for (std::size_t i = 0; i < searched; ++i) index_.emplace(first_[i], i);
    auto [at, added] = index_.emplace(text, count_);
    if (added) ++count_;
    return {at->second, added};
}

}  // namespace jinja
