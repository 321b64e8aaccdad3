/*
 * Builds the Arrow frames of a scripted result from its JSON. The column types are checked first,
 * then the row count is worked out from the repeats and the limit, and the range of rows is cut
 * into batches. Each batch is built column by column and written as a stream of its own. Repeated
 * rows are never copied: a row number past the end of the script's list wraps round to its start.
 */
#include "plugins/test-scripted-source/src/script_result.h"

#include <algorithm>
#include <string>

#include "lib/arrow/builder.h"
#include "lib/arrow/stream_writer.h"

namespace scripted_source {

namespace {

using Json = nlohmann::ordered_json;

// Unknown names are refused here, before cells are read, which is why `column_array` can treat
// whatever is not one of its three named types as int64.
base::Result<arrow::DataType> column_type(const std::string& name) {
    if (name == "int64") return arrow::int64();
    if (name == "float64") return arrow::float64();
    if (name == "bool") return arrow::boolean();
    if (name == "utf8") return arrow::utf8();
    return base::fail("the script names the column type `" + name + "`");
}

// The cells of column `c` in rows [begin, end).
base::Result<arrow::ArrayData> column_array(const std::string& type, const Json& rows, std::size_t c,
                                            std::size_t begin, std::size_t end) {
    // The lambda returns a reference, so the null that stands for a cell beyond its row's end must
    // outlive the call.
    static const Json missing;
    auto cell = [&](std::size_t r) -> const Json& {
        // With 2 scripted rows repeated 3 times, `r` runs from 0 to 5 and row 4 is scripted row 0.
        // An empty list never gets here, as its count is 0.
        const Json& row = rows[r % rows.size()];
        return c < row.size() ? row[c] : missing;
    };
    if (type == "utf8") {
        arrow::Utf8Builder builder;
        for (std::size_t r = begin; r < end; ++r)
            cell(r).is_null() ? builder.append_null() : builder.append(cell(r).get<std::string>());
        return builder.finish();
    }
    if (type == "bool") {
        arrow::BooleanBuilder builder;
        for (std::size_t r = begin; r < end; ++r)
            cell(r).is_null() ? builder.append_null() : builder.append(cell(r).get<bool>());
        return builder.finish();
    }
    if (type == "float64") {
        arrow::Float64Builder builder;
        for (std::size_t r = begin; r < end; ++r)
            cell(r).is_null() ? builder.append_null() : builder.append(cell(r).get<double>());
        return builder.finish();
    }
    arrow::Int64Builder builder;
    for (std::size_t r = begin; r < end; ++r)
        cell(r).is_null() ? builder.append_null() : builder.append(cell(r).get<std::int64_t>());
    return builder.finish();
}

}  // namespace

base::Result<ResultFrames> result_frames(const Json& result, std::optional<std::uint64_t> row_limit) {
    auto schema = std::make_shared<arrow::Schema>();
    std::vector<std::string> types;
    for (const Json& column : result.value("columns", Json::array())) {
        types.push_back(column.value("type", "int64"));
        auto type = column_type(types.back());
        if (!type) return std::unexpected(type.error());
        schema->fields.push_back(arrow::field(column.value("name", "x"), *type));
    }
    const Json rows = result.value("rows", Json::array());
    std::size_t count = rows.size() * result.value("repeat", std::size_t{1});
    // The limit applies after the repeats: 2 rows times 3 with a limit of 5 gives 5.
    if (row_limit) count = std::min<std::size_t>(count, *row_limit);
    // At least 1, since a step of 0 would keep the batch loop from ending.
    const std::size_t batch_rows = std::max<std::size_t>(1, result.value("batch_rows", count));

    ResultFrames out;
    out.rows = count;
    auto add_frame = [&](const std::vector<arrow::RecordBatch>& batches) -> base::Result<void> {
        auto frame = arrow::write_stream(schema, batches);
        if (!frame) return std::unexpected(frame.error());
        out.frames.push_back(std::move(*frame));
        return {};
    };
    // The loop below makes no pass for zero rows, so the schema is sent by this frame.
    if (count == 0) {
        if (auto added = add_frame({}); !added) return std::unexpected(added.error());
    }
    for (std::size_t begin = 0; begin < count; begin += batch_rows) {
        // The last batch may be short: 5 rows in batches of 2 give [0, 2), [2, 4) and [4, 5).
        const std::size_t end = std::min(count, begin + batch_rows);
        std::vector<arrow::ArrayData> columns;
        for (std::size_t c = 0; c < types.size(); ++c) {
            auto array = column_array(types[c], rows, c, begin, end);
            if (!array) return std::unexpected(array.error());
            columns.push_back(std::move(*array));
        }
        auto batch = arrow::make_record_batch(schema, std::move(columns));
        if (!batch) return std::unexpected(batch.error());
        if (auto added = add_frame({std::move(*batch)}); !added) return std::unexpected(added.error());
    }
    return out;
}

}  // namespace scripted_source
