/*
 * Lets a test make a workbook on disk and compare what is read from it as one string. HandMadeXlsx
 * starts from the parts of a minimal package, lets the test replace, add or drop some, and writes
 * the zip into a temporary folder of its own. Its path can then be opened, and read_sheet turns
 * the result into text, whether it holds cells or an error.
 */
#pragma once
// Helpers of the sheets tests: the committed fixtures, and small xlsx packages written by the
// zip tests' writer from parts given as text.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lib/sheets/workbook.h"
#include "lib/zip/tests/zip_writer.h"

namespace sheets::testing {

// KIV_SOURCE_DIR isn't defined in this header, so the build of each test has to supply it.
inline std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(KIV_SOURCE_DIR) / "lib" / "sheets" / "tests" / "fixtures" / name;
}

// The used range of a sheet as `describe` shows it, or "error: <message>".
inline std::string read_sheet(base::Result<std::unique_ptr<Workbook>> workbook, std::size_t sheet = 0) {
    // The result owns the workbook and is taken by value, so a caller holding one in a variable
    // must move it in.
    if (!workbook) return "error: " + workbook.error().message;
    auto range = (*workbook)->read_range(sheet);
    if (!range) return "error: " + range.error().message;
    return describe(*range);
}

inline std::string sheet_names(const Workbook& workbook) {
    std::string names;
    for (const auto& name : workbook.sheet_names()) names += (names.empty() ? "" : ", ") + name;
    return names;
}

inline const char* content_types = R"(<?xml version="1.0"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";

inline const char* package_rels = R"(<?xml version="1.0"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)";

// The r:id here must match the Id in one_sheet_rels, which leads to the worksheet part, so a test
// that replaces one of the two has to keep them in step.
inline const char* one_sheet_workbook = R"(<?xml version="1.0"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";

inline const char* one_sheet_rels = R"(<?xml version="1.0"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
</Relationships>)";

// A package of one sheet "S" whose sheetData is `rows`, with extra parts (a part given as ""
// is left out).
class HandMadeXlsx {
  public:
    // The rows go into the sheet as raw XML, without escaping.
    explicit HandMadeXlsx(const std::string& rows, std::map<std::string, std::string> extra = {}) {
        parts_ = {
            {"[Content_Types].xml", content_types},
            {"_rels/.rels", package_rels},
            {"xl/workbook.xml", one_sheet_workbook},
            {"xl/_rels/workbook.xml.rels", one_sheet_rels},
            {"xl/worksheets/sheet1.xml",
             R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
                 rows + "</sheetData></worksheet>"}};
        // Assignment replaces a default part of the same name; an empty text stays in the map
        // until the writing loop passes over it.
        for (auto& [name, text] : extra) parts_[name] = std::move(text);
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-sheets-XXXXXX").string();
        // mkdtemp fills in the X characters in place, so pattern has to be a writable string.
        folder_ = ::mkdtemp(pattern.data());
        path_ = folder_ / "book.xlsx";
        std::vector<zip::testing::WrittenEntry> entries;
        for (const auto& [name, text] : parts_) {
            if (!text.empty()) entries.push_back({.name = name, .data = text});
        }
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before the constructor returns.
        std::ofstream(path_, std::ios::binary) << zip::testing::write_zip(entries);
    }
    // The file goes with its folder, so the object must live as long as a test still opens path().
    ~HandMadeXlsx() { std::filesystem::remove_all(folder_); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::map<std::string, std::string> parts_;
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace sheets::testing
