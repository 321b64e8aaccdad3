/*
 * Collects the shared strings while the part is parsed: start opens an item and decides which text
 * counts, text gathers the pieces, and end stores the joined result. Cells refer to strings by
 * position, so each item is stored, even an empty one.
 */
#include "lib/sheets/xlsx_shared_strings.h"

#include "lib/sheets/xml_reader.h"
#include "lib/sheets/zip_archive.h"

namespace sheets {
namespace {

class SharedStringsHandler : public XmlHandler {
  public:
    SharedStringsHandler(std::vector<std::string>& out, const Limits& limits) : out_(out), limits_(limits) {}

    base::Result<void> start(std::string_view name, const Attributes&) override {
        if (name == "si") {
            // Checked as an item opens, before any of its text is gathered.
            if (out_.size() >= limits_.max_cells) return too_many_shared_strings(limits_);
            in_item_ = true;
            text_.clear();
        } else if (name == "rPh") {
            ++phonetic_depth_;
        } else if (name == "t" && in_item_ && phonetic_depth_ == 0) {
            collecting_ = true;
        }
        return {};
    }

    base::Result<void> end(std::string_view name) override {
        if (name == "si") {
            in_item_ = false;
            out_.push_back(text_.take());
        } else if (name == "rPh") {
            --phonetic_depth_;
        } else if (name == "t") {
            collecting_ = false;
        }
        return {};
    }

    base::Result<void> text(std::string_view piece) override {
        if (!collecting_) return {};
        return text_.append(piece, limits_);
    }

  private:
    std::vector<std::string>& out_;
    const Limits& limits_;
    TextCollector text_;
    bool in_item_ = false;
    bool collecting_ = false;
    // While above zero, t elements are passed over, which keeps the reading aids out of the
    // string.
    int phonetic_depth_ = 0;
};

}  // namespace

base::Result<std::vector<std::string>> read_shared_strings(const ZipArchive& archive, std::string_view part,
                                                           const Limits& limits) {
    std::vector<std::string> strings;
    SharedStringsHandler handler(strings, limits);
    if (auto read = read_xml_part(archive, part, handler, limits); !read)
        return std::unexpected(read.error());
    return strings;
}

}  // namespace sheets
