#pragma once
// The texts of message outputs built from result sets: the default Markdown body, the text of
// one value in it, the one-line summary of the status output and the document of a message file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/results/message_result_set.h"
#include "kiv-core/src/values/locale.h"

namespace kiv {

// A block per set, joined by an empty line: "name: no rows"; one "column: value" line per column
// for one row; else the name in bold, a "- " line for each of the first ten rows and "+ N more".
std::string format_result_message(std::span<const MessageResultSet> sets, const numbers::Locale& locale);

// Whole numbers with no decimals, other numbers with two, anything else as the template engine
// prints it; none and undefined as nothing. Escaped for Markdown.
std::string format_message_cell(const jinja::Value& value, const numbers::Locale& locale);

// "column: value" for each column and the row's value in it.
std::vector<std::string> format_column_lines(std::span<const std::string> columns,
                                             std::span<const jinja::Value> row,
                                             const numbers::Locale& locale);

// "title — text" with the text as plain lines joined by " · ", both masked, cut to
// `max_chars` characters with "…" when longer.
std::string message_summary(std::string_view title, std::string_view text, std::size_t max_chars);

// "# title", an empty line, then the text and a final line break.
std::string message_with_title(std::string_view title, std::string_view text);

}  // namespace kiv
