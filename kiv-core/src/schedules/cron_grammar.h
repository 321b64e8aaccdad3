#pragma once
// Which cron texts a timing accepts, and the first problem of one that it doesn't. The fields'
// reading is the evaluator's own (lib/recur), so what passes here always compiles there.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/recur/cron.h"

namespace kiv {

// "invalid cron `{}`: ..." for the first problem of the expression, or nothing.
std::optional<std::string> validate_cron(std::string_view expression);

// One value of a field: a name (month and day-of-week, any letter case) or a number in range.
std::expected<std::uint32_t, std::string> lookup_cron_name(const recur::CronField& field,
                                                           std::string_view value);

// The expression a macro stands for ("@daily" is "0 0 * * *"); matched exactly, in lower case.
std::optional<std::string_view> cron_macro_expression(std::string_view text);

}  // namespace kiv
