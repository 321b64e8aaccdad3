#pragma once
// kiv-receipt.json, the receipt beside an executable that says how it was installed: a JSON
// object with `schema` (a whole number, 0 when missing; a receipt of schema 0 says nothing) and
// `source` (`release_archive` or `pypi`; empty when missing). Other keys are skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

inline constexpr std::string_view receipt_file_name = "kiv-receipt.json";

struct Receipt {
    std::uint64_t schema = 0;
    std::string source;
};

// None when the text is no such object: a key given twice, a negative or fractional schema, or
// anything but white space after the object.
std::optional<Receipt> read_receipt(std::string_view text);

}  // namespace kiv
