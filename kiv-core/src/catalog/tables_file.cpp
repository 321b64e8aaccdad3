/*
 * Reads the request by handing the strict JSON reader a description of the two members, each with
 * a reader that appends to its own vector.
 */
#include "kiv-core/src/catalog/tables_file.h"

#include "lib/json/reader.h"

namespace kiv {

namespace {

// The returned reader keeps a reference, so `into` must outlive it.
json::ValueReader string_list(std::vector<std::string>& into) {
    return [&into](json::Reader& reader) {
        return reader.list([&into](json::Reader& element) -> json::Read<void> {
            auto text = element.string();
            if (!text) return std::unexpected(text.error());
            into.push_back(std::move(*text));
            return {};
        });
    };
}

}  // namespace

base::Result<Request> read_tables_file(std::string_view text) {
    Request request;
    const json::Field fields[] = {{"tables", string_list(request.tables)},
                                  {"schemas", string_list(request.schemas)}};
    auto read = json::read_document(text, [&](json::Reader& reader) {
        return reader.record("struct Request", fields, json::OtherKeys::refuse, json::Sequence::accepted);
    });
    // The vectors may be partly filled by now; returning the error drops them.
    if (!read) return base::fail(read.error().text());
    return request;
}

}  // namespace kiv
