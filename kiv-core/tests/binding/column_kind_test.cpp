/*
 * Runs pairs of a declared column type and an Arrow type name through `column_kind_of_type` and
 * compares its three-way answer: fits, doesn't fit, or no judgement.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv-core/src/binding/column_kind.h"

namespace kiv {
namespace {

// An empty `fits` expects no judgement and is not equal to false, so a row tells an unrecognised
// type from a mismatch.
struct KindCase {
    std::string declared;
    std::string arrow;
    std::optional<bool> fits;
};

// Declared names match in any letter case, but the Arrow name `date32` in lower case is expected
// not to fit. Blanks around `bigint` are ignored, while a doubled blank inside `double  precision`
// leaves the type unrecognised.
TEST(ColumnKind, ComparesDeclaredTypesWithArrowTypes) {
    const std::vector<KindCase> cases = {
        {"INTEGER", "Int64", true},
        {"INTEGER", "Utf8", false},
        {"varchar(255)", "LargeUtf8", true},
        {"Character Varying(20)", "Utf8View", true},
        {"numeric(10,2)", "Decimal128(10, 2)", true},
        {"numeric(10,2)", "Float64", true},
        {"numeric(10,2)", "Int32", true},
        {"numeric(10,2)", "Utf8", true},
        {"numeric(10,2)", "Boolean", false},
        {"timestamp(6) with time zone", "Timestamp(Microsecond, Some(\"UTC\"))", true},
        {"timestamp(6) with time zone", "Date64", true},
        {"TIMESTAMP WITH TIME ZONE", "Timestamp(Nanosecond, None)", true},
        {"int[]", "List(Int32)", true},
        {"ARRAY<varchar>", "LargeList(Utf8)", true},
        {"map<string, int>", "Map(Struct(...))", true},
        {"bit(1)", "Boolean", true},
        {"json", "Utf8", true},
        {"uuid", "Utf8", true},
        {"uuid", "FixedSizeBinary(16)", false},
        {"float", "Float16", true},
        {"interval", "Duration(Second)", true},
        {"  bigint  ", "UInt64", true},
        {"date", "date32", false},
        {"geometry", "Binary", std::nullopt},
        {"datetime2", "Timestamp(Second, None)", std::nullopt},
        {"int unsigned", "UInt32", std::nullopt},
        {"double  precision", "Float64", std::nullopt},
        {"tinyint unsigned", "UInt8", std::nullopt},
        {"", "Int64", std::nullopt},
        // Lower-casing follows Unicode: a Greek capital iota becomes a Greek iota, never `i`.
        {"\xCE\x99NT", "Int64", std::nullopt},
    };
    for (const KindCase& c : cases) {
        // The pair is printed on failure because the loop sets no trace, and the remaining rows
        // still run.
        EXPECT_EQ(column_kind_of_type(c.declared, c.arrow), c.fits) << c.declared << " / " << c.arrow;
    }
}

}  // namespace
}  // namespace kiv
