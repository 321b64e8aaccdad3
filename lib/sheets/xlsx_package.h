#pragma once
// The package structure of an xlsx file: relationships between parts, and the workbook part
// with its sheets and date system.

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/sheets/date_serial.h"
#include "lib/sheets/limits.h"

namespace sheets {

class ZipArchive;

struct Relationship {
    std::string id;
    std::string type;    // the type URI
    std::string target;  // the part it points at, as a name inside the archive
};

// The relationships of `source` ("" for the package itself), from its `_rels/*.rels` part; none
// when that part is absent. External targets are left out.
base::Result<std::vector<Relationship>> read_relationships(const ZipArchive& archive, std::string_view source,
                                                           const Limits& limits);

// The relationship whose type URI ends in "/{kind}", such as "/worksheet"; transitional and
// strict packages differ only before that.
const Relationship* find_relationship_of_kind(const std::vector<Relationship>& relationships,
                                              std::string_view kind);
const Relationship* find_relationship_by_id(const std::vector<Relationship>& relationships,
                                            std::string_view id);

// A target relative to the folder of `source` (or absolute, from the package root) as a part
// name: "worksheets/sheet1.xml" from "xl/workbook.xml" is "xl/worksheets/sheet1.xml".
std::string resolve_part(std::string_view source, std::string_view target);

struct SheetEntry {
    std::string name;
    std::string relationship_id;
};

struct WorkbookPart {
    std::vector<SheetEntry> sheets;  // in workbook order
    DateSystem date_system = DateSystem::from_1900;
};

base::Result<WorkbookPart> read_workbook_part(const ZipArchive& archive, std::string_view part,
                                              const Limits& limits);

}  // namespace sheets
