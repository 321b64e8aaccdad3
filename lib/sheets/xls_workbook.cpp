// The xls side of Workbook: the workbook stream taken out of its compound file, its globals
// read when it opens and each sheet's records when the sheet is read.

#include "lib/sheets/compound_file.h"
#include "lib/sheets/workbook.h"
#include "lib/sheets/workbook_file.h"
#include "lib/sheets/xls_globals.h"
#include "lib/sheets/xls_sheet.h"

namespace sheets {
namespace {

class XlsWorkbook : public Workbook {
  public:
    XlsWorkbook(std::string stream, XlsGlobals globals, const Limits& limits)
        : stream_(std::move(stream)), globals_(std::move(globals)), limits_(limits) {
        for (const auto& sheet : globals_.sheets) names_.push_back(sheet.name);
    }

    const std::vector<std::string>& sheet_names() const override { return names_; }

    base::Result<Range> read_range(std::size_t sheet) override {
        if (sheet >= globals_.sheets.size())
            return base::fail("the workbook has no sheet at position " + std::to_string(sheet + 1));
        return read_xls_sheet(stream_, globals_.sheets[sheet], globals_, limits_);
    }

  private:
    std::string stream_;
    XlsGlobals globals_;
    Limits limits_;
    std::vector<std::string> names_;
};

}  // namespace

base::Result<std::unique_ptr<Workbook>> open_xls_bytes(std::string_view bytes, const Limits& limits) {
    // Excel 97 and later name the stream Workbook; Excel 5 and 95 named it Book.
    auto stream = read_compound_stream(bytes, {u"Workbook", u"Book"});
    if (!stream) return std::unexpected(stream.error());
    if (!*stream) return base::fail("not an xls workbook (the compound file holds no workbook stream)");
    auto globals = read_xls_globals(**stream, limits);
    if (!globals) return std::unexpected(globals.error());
    return std::make_unique<XlsWorkbook>(std::move(**stream), std::move(*globals), limits);
}

base::Result<std::unique_ptr<Workbook>> open_xls(const std::filesystem::path& path, const Limits& limits) {
    auto bytes = read_workbook_file(path, limits);
    if (!bytes) return std::unexpected(bytes.error());
    return open_xls_bytes(*bytes, limits);
}

}  // namespace sheets
