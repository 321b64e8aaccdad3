#pragma once
// One result set of a message output: the first rows the run kept of a query's result, with
// the number of rows the query returned.

#include <cstdint>
#include <string>
#include <vector>

#include "lib/jinja/value.h"

namespace kiv {

struct MessageResultSet {
    std::string name;  // the query's name
    std::vector<std::string> columns;
    // The first rows of the result; the first row is among them whenever row_count > 0.
    std::vector<std::vector<jinja::Value>> rows;
    std::uint64_t row_count = 0;
};

}  // namespace kiv
