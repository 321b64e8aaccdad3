/*
 * Has group_digits put commas into a count's decimal digits.
 */
#include "kiv-core/src/values/group_thousands.h"

#include "kiv-core/src/values/format.h"

namespace kiv {

std::string group_thousands(std::uint64_t number) {
    return numbers::group_digits(std::to_string(number), ",");
}

}  // namespace kiv
