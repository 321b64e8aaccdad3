#pragma once
// Which recurrence rules a timing accepts, and the first problem of one that it doesn't, and
// the splitter through which every reader of a rule sees its parts. Each part's reading is the
// expander's own (lib/recur), so a rule that passes here reads there the same way.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct RrulePart {
    std::string key;    // ASCII upper case
    std::string value;  // ASCII upper case

    bool operator==(const RrulePart&) const = default;
};

// "invalid rrule `{}`: ..." for the first problem of the rule, or nothing.
std::optional<std::string> validate_rrule(std::string_view rule);

// The rule without Unicode white space around it and without a leading "RRULE:" (upper case).
std::string_view rrule_body(std::string_view rule);

// The KEY=VALUE pieces between `;`, both upper-cased, split at the first `=`; pieces without
// `=` are left out. Takes a rule that rrule_body has already trimmed.
std::vector<RrulePart> split_rrule_parts(std::string_view body);

// The value of the first part with this key; readers look at no other.
const std::string* first_rrule_value(const std::vector<RrulePart>& parts, std::string_view key);

// A BY part's list of numbers: "`{KEY}` has an invalid value `{}`" or "`{KEY}` value `{}` is out
// of range" for the first item that fails, or nothing.
std::optional<std::string> parse_rrule_number_list(std::string_view value, std::string_view key, int smallest,
                                                   int largest, bool negatives);

}  // namespace kiv
