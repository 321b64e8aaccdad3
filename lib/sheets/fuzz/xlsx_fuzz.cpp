// Reads arbitrary bytes as an xlsx package: every sheet, under small limits so that the
// fuzzer spends its time on structure rather than on size.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/sheets/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sheets::Limits limits;
    limits.max_part_bytes = 1 << 20;
    limits.max_cells = 10'000;
    limits.max_text_bytes = 4096;
    auto workbook =
        sheets::open_xlsx_bytes(std::string_view(reinterpret_cast<const char*>(data), size), limits);
    if (!workbook) return 0;
    for (std::size_t i = 0; i < (*workbook)->sheet_names().size() && i < 8; ++i)
        (void)(*workbook)->read_range(i);
    return 0;
}
