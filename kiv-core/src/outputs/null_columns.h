#pragma once
// Which columns of a spooled result set hold nothing but nulls.

#include <vector>

#include "kiv-core/src/binding/result_set.h"

namespace kiv {

// One flag per column of the schema: true when the result set has rows and every one of them is
// null in that column. A spool that can't be read gives no flag set.
std::vector<bool> null_only_columns(const SpooledResultSet& result_set);

}  // namespace kiv
