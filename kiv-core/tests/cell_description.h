#pragma once
// A cell's template value as tests compare it: its kind and text ("int 5", "float 0.5",
// "Date 2024-02-29", "none"), a DateTime in the ISO form of its zone.

#include <string>

#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/values/date_values.h"
#include "lib/jinja/value.h"

namespace kiv::testing {

inline std::string described(const jinja::Value& v) {
    if (v.is_none()) return "none";
    if (const auto* t = v.object_as<DateTimeValue>()) return "DateTime " + dates::iso_text(t->local());
    std::string kind(v.kind_name());
    if (v.object_as<DateValue>()) kind = "Date";
    if (v.is_integer()) kind = "int";
    if (v.is_float()) kind = "float";
    return kind + " " + jinja::text_of(v).value_or("?");
}

}  // namespace kiv::testing
