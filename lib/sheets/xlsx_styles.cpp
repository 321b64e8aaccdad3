/*
 * Reduces the styles part to one flag per cell format, true where numbers show as dates. The XML
 * reader drives a handler whose two flags note which list is open, so a `numFmt` or `xf` outside
 * its list is passed over. Custom format codes are judged as they arrive, while cell formats are
 * kept as bare ids. The two are joined only after the whole part has parsed, and any failure gives
 * an error in place of partial flags.
 */
#include "lib/sheets/xlsx_styles.h"

#include <charconv>
#include <cstdint>
#include <unordered_map>

#include "lib/sheets/number_format.h"
#include "lib/sheets/xml_reader.h"
#include "lib/sheets/zip_archive.h"

namespace sheets {
namespace {

// A missing `numFmtId` counts as 0. Text that isn't wholly an unsigned number in range gives
// nothing, which the caller turns into an error: "14" gives 14, but "14x" and "-1" give nothing.
std::optional<std::uint32_t> format_id(const Attributes& attributes) {
    const auto text = attributes.get("numFmtId");
    if (!text) return 0;
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), id);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return id;
}

class StylesHandler : public XmlHandler {
  public:
    base::Result<void> start(std::string_view name, const Attributes& attributes) override {
        if (name == "numFmts") {
            in_formats_ = true;
        } else if (name == "cellXfs") {
            in_cell_formats_ = true;
        } else if (name == "numFmt" && in_formats_) {
            const auto id = format_id(attributes);
            if (!id) return base::fail("a number format with a bad `numFmtId`");
            // A later `numFmt` with the same id replaces the earlier one.
            custom_[*id] = is_date_format_code(attributes.get("formatCode").value_or(""));
        } else if (name == "xf" && in_cell_formats_) {
            // The position in `xf_formats_` is the index cells use. `cellStyleXfs` holds `xf`
            // elements too, and counting those would shift every index.
            const auto id = format_id(attributes);
            if (!id) return base::fail("a cell format with a bad `numFmtId`");
            xf_formats_.push_back(*id);
        }
        return {};
    }

    base::Result<void> end(std::string_view name) override {
        if (name == "numFmts") in_formats_ = false;
        if (name == "cellXfs") in_cell_formats_ = false;
        return {};
    }

    // Formats may come after the cell formats that use them, so they are matched at the end.
    std::vector<bool> date_flags() const {
        std::vector<bool> flags;
        flags.reserve(xf_formats_.size());
        for (const std::uint32_t id : xf_formats_) {
            const auto custom = custom_.find(id);
            // A format given in the part wins over the built-in meaning of the same id.
            flags.push_back(custom != custom_.end() ? custom->second : is_builtin_date_format(id));
        }
        return flags;
    }

  private:
    bool in_formats_ = false;
    bool in_cell_formats_ = false;
    std::unordered_map<std::uint32_t, bool> custom_;
    std::vector<std::uint32_t> xf_formats_;
};

}  // namespace

base::Result<std::vector<bool>> read_date_styles(const ZipArchive& archive, std::string_view part,
                                                 const Limits& limits) {
    StylesHandler handler;
    if (auto read = read_xml_part(archive, part, handler, limits); !read)
        return std::unexpected(read.error());
    return handler.date_flags();
}

}  // namespace sheets
