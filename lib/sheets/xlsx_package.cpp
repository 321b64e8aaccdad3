/*
 * Finds its way between the parts of an xlsx package. For a source part, read_relationships works
 * out the name of its relationships part, parses it and resolves each internal target to an
 * archive name; the two find functions then pick an entry by type or by id. read_workbook_part
 * collects the sheet names with their relationship ids, which can be looked up among the
 * workbook's relationships to reach the sheet parts. The XML handlers write straight into the
 * caller's result, which is returned only if the whole parse succeeds.
 */
#include "lib/sheets/xlsx_package.h"

#include "lib/sheets/xml_reader.h"
#include "lib/sheets/zip_archive.h"

namespace sheets {
namespace {

// Puts "_rels/" between folder and file name: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels". The empty source of the package itself has neither, which gives
// "_rels/.rels".
std::string relationships_part(std::string_view source) {
    const std::size_t slash = source.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? "" : source.substr(0, slash + 1);
    const std::string_view file = slash == std::string_view::npos ? source : source.substr(slash + 1);
    return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

// Keeps a view of the source name, so that text must outlive the parse.
class RelationshipsHandler : public XmlHandler {
  public:
    RelationshipsHandler(std::string_view source, std::vector<Relationship>& out)
        : source_(source), out_(out) {}

    base::Result<void> start(std::string_view name, const Attributes& attributes) override {
        if (name != "Relationship") return {};
        // Tested before resolve_part, which would fold an outside address into something that
        // looks like a part name.
        if (attributes.get("TargetMode") == "External") return {};
        const auto id = attributes.get("Id");
        const auto type = attributes.get("Type");
        const auto target = attributes.get("Target");
        // An incomplete relationship is skipped rather than failing the package; a lookup for it
        // later finds nothing.
        if (!id || !type || !target) return {};
        out_.push_back(Relationship{std::string(*id), std::string(*type), resolve_part(source_, *target)});
        return {};
    }
    base::Result<void> end(std::string_view) override { return {}; }

  private:
    std::string_view source_;
    std::vector<Relationship>& out_;
};

class WorkbookHandler : public XmlHandler {
  public:
    explicit WorkbookHandler(WorkbookPart& out) : out_(out) {}

    base::Result<void> start(std::string_view name, const Attributes& attributes) override {
        if (name == "workbookPr") {
            const auto date1904 = attributes.get("date1904");
            // An absent attribute equals neither text, so it leaves the 1900 default, as does any
            // other value.
            if (date1904 == "1" || date1904 == "true") out_.date_system = DateSystem::from_1904;
        } else if (name == "sheets") {
            in_sheets_ = true;
        } else if (name == "sheet" && in_sheets_) {
            const auto sheet_name = attributes.get("name");
            const auto id = attributes.get("id");
            // Unlike an incomplete relationship, this ends the read: the sheet could not be named
            // or found.
            if (!sheet_name || !id) return base::fail("a sheet without a name or a relationship id");
            out_.sheets.push_back(SheetEntry{std::string(*sheet_name), std::string(*id)});
        }
        return {};
    }
    base::Result<void> end(std::string_view name) override {
        if (name == "sheets") in_sheets_ = false;
        return {};
    }

  private:
    WorkbookPart& out_;
    // Limits sheet entries to those inside the sheets element, so an element called "sheet"
    // elsewhere is ignored.
    bool in_sheets_ = false;
};

}  // namespace

// Joins the target to the source's folder, then folds the segments. From
// "xl/worksheets/sheet1.xml", the target "../sharedStrings.xml" makes
// "xl/worksheets/../sharedStrings.xml"; ".." takes "worksheets" off again and
// "xl/sharedStrings.xml" is left.
std::string resolve_part(std::string_view source, std::string_view target) {
    std::string path;
    if (target.starts_with('/')) {
        target.remove_prefix(1);
    } else {
        const std::size_t slash = source.rfind('/');
        if (slash != std::string_view::npos) path = std::string(source.substr(0, slash + 1));
    }
    path += target;
    // Fold "." and ".." segments; a ".." above the root is dropped.
    std::vector<std::string_view> segments;
    // The segments are views into path, so path must not change from here until they are joined.
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        // For the last segment slash is npos, and substr then takes all that remains.
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string resolved;
    for (const auto segment : segments) {
        // Slashes go only between segments, so the result never starts with one, even for an
        // absolute target.
        if (!resolved.empty()) resolved += '/';
        resolved += segment;
    }
    return resolved;
}

base::Result<std::vector<Relationship>> read_relationships(const ZipArchive& archive, std::string_view source,
                                                           const Limits& limits) {
    std::vector<Relationship> relationships;
    const std::string part = relationships_part(source);
    if (!archive.has(part)) return relationships;
    RelationshipsHandler handler(source, relationships);
    if (auto read = read_xml_part(archive, part, handler, limits); !read)
        return std::unexpected(read.error());
    return relationships;
}

// The first match wins. The result points into the vector, so it is valid only while the vector
// lives unchanged; null means no match.
const Relationship* find_relationship_of_kind(const std::vector<Relationship>& relationships,
                                              std::string_view kind) {
    for (const auto& relationship : relationships) {
        const std::string_view type = relationship.type;
        // The size test keeps the index of the preceding character in range. Requiring a slash
        // there makes the kind match a whole last segment: "sheet" doesn't match a type ending in
        // "/worksheet".
        if (type.size() > kind.size() && type.ends_with(kind) && type[type.size() - kind.size() - 1] == '/')
            return &relationship;
    }
    return nullptr;
}

const Relationship* find_relationship_by_id(const std::vector<Relationship>& relationships,
                                            std::string_view id) {
    for (const auto& relationship : relationships) {
        if (relationship.id == id) return &relationship;
    }
    return nullptr;
}

base::Result<WorkbookPart> read_workbook_part(const ZipArchive& archive, std::string_view part,
                                              const Limits& limits) {
    WorkbookPart workbook;
    WorkbookHandler handler(workbook);
    if (auto read = read_xml_part(archive, part, handler, limits); !read)
        return std::unexpected(read.error());
    return workbook;
}

}  // namespace sheets
