/*
 * Compares two JSON values recursively: `same_json_value` picks the rule by kind and hands
 * containers to `same_object` and `same_array`, which call back into it for each pair of children.
 * Numbers are settled before the types are compared, since the library gives signed and unsigned
 * integers different types even when their values are equal.
 */
#include "kiv-core/src/variables/json_equality.h"

#include <algorithm>
#include <cstddef>

#include <nlohmann/json.hpp>

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// nlohmann's own == counts 1 and 1.0 as equal and compares ordered objects in key order.
bool same_integer(const Json& a, const Json& b) {
    // `is_number_integer` holds for unsigned values too. They are ruled out before the signed
    // read, where 18446744073709551615 would come out as -1.
    const bool a_negative = a.is_number_integer() && !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
    const bool b_negative = b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
    if (a_negative != b_negative) return false;
    if (a_negative) return a.get<std::int64_t>() == b.get<std::int64_t>();
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
}

bool same_object(const Json& a, const Json& b) {
    if (a.size() != b.size()) return false;
    for (auto entry = a.begin(); entry != a.end(); ++entry) {
        // With equal sizes and unique keys, finding each key of `a` in `b` is enough; no second
        // pass from `b` is needed.
        const auto other = b.find(entry.key());
        if (other == b.end() || !same_json_value(entry.value(), *other)) return false;
    }
    return true;
}

bool same_array(const Json& a, const Json& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_json_value(a[i], b[i])) return false;
    }
    return true;
}

}  // namespace

bool same_json_value(const Json& a, const Json& b) {
    if (a.is_number_integer() && b.is_number_integer()) return same_integer(a, b);
    if (a.is_number_float() && b.is_number_float()) return a.get<double>() == b.get<double>();
    // A mixed pair such as 1 and 1.0 ends here.
    if (a.is_number() || b.is_number()) return false;
    if (a.type() != b.type()) return false;
    if (a.is_object()) return same_object(a, b);
    if (a.is_array()) return same_array(a, b);
    return a == b;
}

}  // namespace kiv
