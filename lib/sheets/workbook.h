#pragma once
// A workbook opened for reading: its sheet names and the used range of any sheet. Both xlsx
// (zip and XML) and xls (a compound file of BIFF8 records) are read by our own code. Nothing
// here knows what the cells are used for.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/sheets/cell.h"
#include "lib/sheets/limits.h"

namespace sheets {

class Workbook {
  public:
    virtual ~Workbook() = default;
    // In workbook order.
    virtual const std::vector<std::string>& sheet_names() const = 0;
    // The used range of the sheet at this position in workbook order.
    virtual base::Result<Range> read_range(std::size_t sheet) = 0;
};

// The format is told by the extension, in any letter case: `.xlsx` or `.xls`.
base::Result<std::unique_ptr<Workbook>> open_workbook(const std::filesystem::path& path,
                                                      const Limits& limits = {});

base::Result<std::unique_ptr<Workbook>> open_xlsx(const std::filesystem::path& path,
                                                  const Limits& limits = {});
// An xlsx package held in memory; the bytes must outlive the workbook.
base::Result<std::unique_ptr<Workbook>> open_xlsx_bytes(std::string_view bytes, const Limits& limits = {});
base::Result<std::unique_ptr<Workbook>> open_xls(const std::filesystem::path& path,
                                                 const Limits& limits = {});
// An xls compound file held in memory; the workbook keeps a copy of what it needs.
base::Result<std::unique_ptr<Workbook>> open_xls_bytes(std::string_view bytes, const Limits& limits = {});

// The position of the sheet with exactly this name.
std::optional<std::size_t> find_sheet(const Workbook& workbook, std::string_view name);

}  // namespace sheets
