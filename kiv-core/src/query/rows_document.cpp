/*
 * Turns a finished RowsDocument into JSON; the order of the assignments is the order of the
 * members, because Json keeps insertion order.
 */
#include "kiv-core/src/query/rows_document.h"

namespace kiv {

Json rows_document_json(const RowsDocument& document) {
    Json out = Json::object();
    out["schema_version"] = "kiv/rows/v1";
    out["columns"] = document.columns;
    out["row_count"] = document.rows.size();
    out["rows"] = document.rows;
    out["truncated"] = document.truncated;
    out["read_only_enforcement"] = document.read_only_enforcement;
    out["connection"] = document.connection;
    out["target"] = document.target;
    return out;
}

}  // namespace kiv
