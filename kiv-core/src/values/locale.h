#pragma once
// The built-in number locales: separators and the placement of currency and percent signs.

#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace kiv::numbers {

// The no-break space that keeps a currency or percent sign beside its number.
inline constexpr std::string_view nbsp = "\u00A0";

struct Locale {
    std::string_view tag = "en";
    char decimal = '.';
    std::string_view group = ",";
    bool currency_after = false;
    bool currency_space = false;
    bool percent_space = false;
};

// The row of a tag such as de-CH, de_ch or de-AT (which falls back to de); the error is the
// unknown-locale message.
base::Result<Locale> find_locale(std::string_view tag);

Locale default_locale();

}  // namespace kiv::numbers
