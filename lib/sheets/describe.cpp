/*
 * Writes cells and ranges as text, with the kind of value before the value, so that a whole 3 and
 * a floating-point 3 read differently. A range gives a heading with its corners, then a line for
 * each stored cell, made by the overload for a single cell.
 */
#include <charconv>

#include "lib/sheets/cell.h"
#include "lib/sheets/cell_reference.h"

namespace sheets {
namespace {

struct Describe {
    std::string operator()(const Empty&) const { return "empty"; }
    std::string operator()(const std::string& text) const { return "text \"" + text + "\""; }
    std::string operator()(std::int64_t value) const { return "whole " + std::to_string(value); }
    std::string operator()(double value) const {
        char buffer[32];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, which fits in 32 bytes. It adds no terminating null, so the string is built from
        // both pointers.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        return "number " + std::string(buffer, end);
    }
    std::string operator()(bool value) const { return value ? "boolean true" : "boolean false"; }
    std::string operator()(const DateTime& moment) const {
        return "date " + std::to_string(moment.days) + "+" + std::to_string(moment.millisecond) + "ms";
    }
    std::string operator()(const IsoText& iso) const { return "iso \"" + iso.text + "\""; }
    std::string operator()(const ErrorValue& error) const { return "error " + error.text; }
};

}  // namespace

std::string describe(const Cell& cell) { return std::visit(Describe{}, cell); }

std::string describe(const Range& range) {
    if (range.empty()) return "range empty\n";
    std::string text = "range " + cell_position_text({range.first_row, range.first_column}) + ":" +
                       cell_position_text({range.last_row, range.last_column}) + "\n";
    for (const auto& cell : range.cells)
        text += cell_position_text({cell.row, cell.column}) + " " + describe(cell.value) + "\n";
    return text;
}

}  // namespace sheets
