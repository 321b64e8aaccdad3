#pragma once
// The number filters of templates (number, percent, currency, compact, signed), each holding
// its own copy of the locale.

#include <optional>
#include <string_view>

#include "kiv-core/src/values/locale.h"
#include "lib/jinja/arguments.h"
#include "lib/jinja/value.h"

namespace kiv {

enum class NumberFilter : std::uint8_t { number, percent, currency, compact, signed_number };

std::string_view number_filter_name(NumberFilter filter);

// A filter's input as a number: nothing for none and undefined, a parsed text, any engine
// number; anything else fails.
jinja::Result<std::optional<double>> number_argument(std::string_view filter, const jinja::Value& value);

jinja::Result<jinja::Value> apply_number_filter(NumberFilter filter, const numbers::Locale& locale,
                                                jinja::Arguments& args);

}  // namespace kiv
