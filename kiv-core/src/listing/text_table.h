#pragma once
// The plain text table of the listing commands: left-aligned columns as wide as their widest
// cell, counted in characters so that accented names line up with plain ones.

#include <string>
#include <vector>

namespace kiv {

using TextRow = std::vector<std::string>;

// Columns beyond this width are not padded further; a wider cell runs over, whole.
inline constexpr std::size_t text_table_max_width = 65535;

// The rows (the header first, all of one length) as lines: cells padded to their column's
// width, joined with two blanks, trailing blanks removed, each line ended by a line feed. The
// whole text is masked.
std::string render_text_table(const std::vector<TextRow>& rows);

}  // namespace kiv
