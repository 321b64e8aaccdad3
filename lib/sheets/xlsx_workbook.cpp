// The xlsx side of Workbook: the package's parts found through their relationships, shared
// strings and styles read once, on the first sheet read.

#include <optional>

#include "lib/sheets/workbook.h"
#include "lib/sheets/xlsx_package.h"
#include "lib/sheets/xlsx_shared_strings.h"
#include "lib/sheets/xlsx_sheet.h"
#include "lib/sheets/xlsx_styles.h"
#include "lib/sheets/zip_archive.h"

namespace sheets {
namespace {

// Stands in when the package relationships name no main document.
constexpr std::string_view default_workbook_part = "xl/workbook.xml";

// A workbook that is usable once open() has succeeded. Sheet parts are read afresh on each
// read_range(), while shared strings and styles are loaded once and kept.
class XlsxWorkbook : public Workbook {
  public:
    XlsxWorkbook(ZipArchive archive, const Limits& limits) : archive_(std::move(archive)), limits_(limits) {}

    // Follows the package's own relationships to the workbook part, then reads that part and the
    // relationships beside it. The order matters: both later reads need `workbook_part_`.
    base::Result<void> open() {
        auto package = read_relationships(archive_, "", limits_);
        if (!package) return std::unexpected(package.error());
        const Relationship* document = find_relationship_of_kind(*package, "officeDocument");
        workbook_part_ = document != nullptr ? document->target : std::string(default_workbook_part);
        auto workbook = read_workbook_part(archive_, workbook_part_, limits_);
        if (!workbook) return std::unexpected(workbook.error());
        auto relationships = read_relationships(archive_, workbook_part_, limits_);
        if (!relationships) return std::unexpected(relationships.error());
        workbook_ = std::move(*workbook);
        relationships_ = std::move(*relationships);
        // Names keep the order of `workbook_.sheets`, so a position in sheet_names() is the index
        // read_range() takes.
        for (const auto& sheet : workbook_.sheets) names_.push_back(sheet.name);
        return {};
    }

    const std::vector<std::string>& sheet_names() const override { return names_; }

    base::Result<Range> read_range(std::size_t sheet) override {
        // Sheets count from 0 here but from 1 in the message: index 3 in a workbook of three
        // sheets is reported as position 4.
        if (sheet >= workbook_.sheets.size())
            return base::fail("the workbook has no sheet at position " + std::to_string(sheet + 1));
        const SheetEntry& entry = workbook_.sheets[sheet];
        // A sheet entry holds only a relationship id; the part's name comes from the workbook
        // part's relationships.
        const Relationship* target = find_relationship_by_id(relationships_, entry.relationship_id);
        if (target == nullptr)
            return base::fail("sheet `" + entry.name + "` names relationship `" + entry.relationship_id +
                              "`, which `" + workbook_part_ + "` doesn't have");
        // Must come before the context is built, since cells refer to shared strings and styles by
        // index.
        if (auto shared = load_shared_parts(); !shared) return std::unexpected(shared.error());
        if (!archive_.has(target->target))
            return base::fail("the workbook has no part `" + target->target + "` (sheet `" + entry.name +
                              "`)");
        // The context borrows pointers to members, so it is good only while this workbook lives
        // and stays in place.
        const SheetContext context{&shared_strings_, &date_styles_, workbook_.date_system};
        return read_sheet_part(archive_, target->target, context, limits_);
    }

  private:
    // A part named by a relationship of the given kind, else the usual name beside the
    // workbook part; nothing when neither is in the package.
    std::optional<std::string> optional_part(std::string_view kind, std::string_view usual) const {
        // A relationship's target is returned without looking for it in the archive. The usual
        // name is tried only when no relationship of the kind exists.
        if (const Relationship* found = find_relationship_of_kind(relationships_, kind)) return found->target;
        std::string part = resolve_part(workbook_part_, usual);
        if (archive_.has(part)) return part;
        return std::nullopt;
    }

    // Fills the tables that every sheet shares. A workbook with neither part is no error: the
    // vectors simply stay empty.
    base::Result<void> load_shared_parts() {
        if (shared_loaded_) return {};
        if (const auto part = optional_part("sharedStrings", "sharedStrings.xml")) {
            auto strings = read_shared_strings(archive_, *part, limits_);
            if (!strings) return std::unexpected(strings.error());
            shared_strings_ = std::move(*strings);
        }
        if (const auto part = optional_part("styles", "styles.xml")) {
            auto styles = read_date_styles(archive_, *part, limits_);
            if (!styles) return std::unexpected(styles.error());
            date_styles_ = std::move(*styles);
        }
        // Set only after both parts are through, so a failed load is tried again on the next sheet
        // read instead of leaving half the tables in use.
        shared_loaded_ = true;
        return {};
    }

    ZipArchive archive_;
    // A copy, so the caller's limits need not outlive the workbook.
    Limits limits_;
    std::string workbook_part_;
    WorkbookPart workbook_;
    std::vector<Relationship> relationships_;
    std::vector<std::string> names_;
    bool shared_loaded_ = false;
    std::vector<std::string> shared_strings_;
    std::vector<bool> date_styles_;
};

// Takes the archive still wrapped in its result, so both ways of opening share one error path. The
// workbook is handed out only after open() succeeds.
base::Result<std::unique_ptr<Workbook>> opened(base::Result<ZipArchive> archive, const Limits& limits) {
    if (!archive) return std::unexpected(archive.error());
    auto workbook = std::make_unique<XlsxWorkbook>(std::move(*archive), limits);
    if (auto open = workbook->open(); !open) return std::unexpected(open.error());
    return workbook;
}

}  // namespace

base::Result<std::unique_ptr<Workbook>> open_xlsx(const std::filesystem::path& path, const Limits& limits) {
    return opened(ZipArchive::open_file(path, limits), limits);
}

// The bytes are borrowed, not copied, and must outlive the returned workbook because sheets are
// read from them later.
base::Result<std::unique_ptr<Workbook>> open_xlsx_bytes(std::string_view bytes, const Limits& limits) {
    return opened(ZipArchive::open_bytes(bytes), limits);
}

}  // namespace sheets
