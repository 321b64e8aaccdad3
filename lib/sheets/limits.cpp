/*
 * Builds the errors for exceeded bounds, each with the limit that applied in its message.
 */
#include "lib/sheets/limits.h"

#include <string>

#include "lib/base/size_text.h"

namespace sheets {

std::unexpected<base::Error> text_too_long(const Limits& limits) {
    return base::fail("a text is longer than the limit of " + base::size_text(limits.max_text_bytes));
}

std::unexpected<base::Error> too_many_cells(const Limits& limits) {
    return base::fail("the sheet has more than " + std::to_string(limits.max_cells) + " cells");
}

// Shared strings are counted against max_cells, so lowering it for large sheets also refuses
// workbooks with many strings.
std::unexpected<base::Error> too_many_shared_strings(const Limits& limits) {
    return base::fail("the workbook has more than " + std::to_string(limits.max_cells) + " shared strings");
}

}  // namespace sheets
