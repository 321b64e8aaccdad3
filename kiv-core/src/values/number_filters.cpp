/*
 * Applies the number filters of templates: checks the arguments, reads the input as a number and
 * hands it to the formatter for the filter. Arguments are checked before the input, so a bad code
 * or decimals is reported even when the input is none. An input that is none or undefined gives an
 * empty text, whereas other input that can't be read as a number is an error.
 */
#include "kiv-core/src/values/number_filters.h"

#include <fmt/format.h>

#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/values/errors.h"
#include "kiv-core/src/values/format.h"

namespace kiv {

namespace {

using jinja::ErrorKind;
using jinja::Value;

// None and undefined count as not given, so `currency(x)` with an undefined x reports a missing
// code.
bool given(const std::optional<Value>& v) { return v && !v->is_none() && !v->is_undefined(); }

bool iso_code(std::string_view code) {
    if (code.size() != 3) return false;
    for (char c : code) {
        if (c < 'A' || c > 'Z') return false;
    }
    return true;
}

}  // namespace

// The enumerator's value is the index, so the names must stay in the order of the NumberFilter
// enumerators.
std::string_view number_filter_name(NumberFilter filter) {
    static constexpr std::string_view names[] = {"number", "percent", "currency", "compact", "signed"};
    return names[static_cast<int>(filter)];
}

// An empty optional means there is no value to format and is a success; the error is kept for
// values that aren't numbers.
jinja::Result<std::optional<double>> number_argument(std::string_view filter, const Value& value) {
    if (value.is_none() || value.is_undefined()) return std::nullopt;
    if (value.is_number()) return value.as_double();
    if (value.is_string()) {
        if (auto x = numbers::parse_number_text(value.as_string())) return *x;
        // The text may be a secret that reached the filter; the message shows it masked.
        std::string quoted;
        (void)jinja::write_debug(quoted, Value(mask_text(value.as_string()).str()));
        return invalid_operation(fmt::format("`{}` needs a number, but got the text {}", filter, quoted));
    }
    return invalid_operation(fmt::format("`{}` needs a number, but got {}", filter, value.kind_name()));
}

jinja::Result<Value> apply_number_filter(NumberFilter filter, const numbers::Locale& locale,
                                         jinja::Arguments& args) {
    const std::string_view name = number_filter_name(filter);
    const bool currency = filter == NumberFilter::currency;
    // args[0] is the input, so decimals comes second, or third for `currency`, where the code
    // takes the second place.
    const std::size_t decimals_at = currency ? 2 : 1;
    if (auto ok = args.check_count(1, decimals_at + 1, name); !ok) return std::unexpected(ok.error());

    std::optional<Value> code;
    // The keyword is taken only when there is no positional code, so giving both leaves `code` for
    // check_keywords_used below.
    if (currency) code = args.size() > 1 ? std::optional<Value>(args[1]) : args.take("code");
    const auto decimals_value = args.take("decimals");
    // Currency starts from 0 decimals too, so 12.5 with `EUR` in the `en` locale shows as `€13`
    // unless decimals is given.
    int decimals = filter == NumberFilter::percent || filter == NumberFilter::compact ? 1 : 0;
    // The keyword wins over a positional value.
    const std::optional<Value> chosen = decimals_value              ? decimals_value
                                        : args.size() > decimals_at ? std::optional<Value>(args[decimals_at])
                                                                    : std::nullopt;
    if (chosen) {
        auto d = jinja::to_u32(*chosen);
        if (!d) return std::unexpected(d.error());
        if (*d > 12) return invalid_operation("`decimals` must be between 0 and 12");
        decimals = static_cast<int>(*d);
    }
    // Must come after both keywords have been taken, or they would still count as unused.
    if (auto ok = args.check_keywords_used(); !ok) return std::unexpected(ok.error());
    std::string code_text;
    if (currency) {
        if (!given(code)) {
            return jinja::fail(ErrorKind::missing_argument,
                               "`currency` needs a currency code, like `currency('EUR')`");
        }
        // The text is read before the type is checked so that the message can quote a code that
        // isn't a string.
        code_text = jinja::text_of(*code).value_or(std::string());
        if (!code->is_string() || !iso_code(code_text)) {
            return invalid_operation(
                fmt::format("`currency('{}')`: the code must be three capital letters (ISO 4217), like `EUR`",
                            code_text));
        }
    }
    const Value& input = args[0];
    // A text is often the result of another filter, so only its sign changes: `1.2M` becomes
    // `+1.2M`. It isn't parsed, and decimals has no effect on it.
    if (filter == NumberFilter::signed_number && input.is_string())
        return Value(numbers::signed_text(input.as_string()));
    auto x = number_argument(name, input);
    if (!x) return std::unexpected(x.error());
    if (!*x) return Value(std::string());
    switch (filter) {
        case NumberFilter::number:
            return Value(numbers::format_number(locale, **x, decimals));
        case NumberFilter::percent:
            return Value(numbers::format_percent(locale, **x, decimals));
        case NumberFilter::currency:
            return Value(numbers::format_currency(locale, **x, code_text, decimals));
        case NumberFilter::compact:
            return Value(numbers::format_compact(locale, **x, decimals));
        case NumberFilter::signed_number:
            // Rounding comes first, so 0.3 with no decimals becomes `0` and gets no plus.
            return Value(numbers::signed_text(numbers::format_number(locale, **x, decimals)));
    }
    // Each case above returns, so this is reached only by a filter value that has no case.
    return Value(std::string());
}

}  // namespace kiv
