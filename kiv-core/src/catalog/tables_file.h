#pragma once
// The request of `kiv catalog --tables-file`: the relations to describe and the schemas to list.

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"

namespace kiv {

struct Request {
    std::vector<std::string> tables;   // relation names of one to three parts, in file order
    std::vector<std::string> schemas;  // schema names of one or two parts, in file order

    bool operator==(const Request&) const = default;
};

// One JSON value: an object with at most the members `tables` and `schemas`, each an array of
// strings, or an array of at most those two arrays in that order; a missing one is empty. Every
// fault is the strict JSON reader's message, which ends with " at line L column C".
base::Result<Request> read_tables_file(std::string_view text);

}  // namespace kiv
