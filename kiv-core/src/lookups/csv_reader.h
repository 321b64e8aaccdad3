#pragma once
// Our CSV reader: fields separated by commas, double quotes around a field that holds commas,
// quotes or line breaks (a quote inside doubled), records ended by CR, LF or CR LF. Empty lines
// are no records. Every record must have as many fields as the first.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"

namespace kiv {

struct CsvRecord {
    std::vector<std::string> fields;
    std::uint64_t index = 0;  // 0-based, the first record (a header) included
    std::uint64_t line = 0;   // 1-based line where the record starts
    std::uint64_t byte = 0;   // 0-based offset of the record's first byte
};

// Errors read "CSV error: record {} (line: {}, byte: {}): {what}"; a field longer than
// `max_field_bytes` and a quoted field that never closes are errors too. The record handed to
// `on_record` may be emptied by it: its fields are refilled for the next record.
base::Result<void> read_csv(std::string_view text, std::size_t max_field_bytes,
                            const std::function<base::Result<void>(CsvRecord&)>& on_record);

}  // namespace kiv
