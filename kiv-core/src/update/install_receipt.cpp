/*
 * Binds each JSON key to a member of a default Receipt, so a missing key leaves the default in
 * place: `{}` gives schema 0 and an empty source.
 */
#include "kiv-core/src/update/install_receipt.h"

#include "lib/json/fields.h"

namespace kiv {

std::optional<Receipt> read_receipt(std::string_view text) {
    Receipt receipt;
    const json::Field fields[] = {json::optional_field("schema", receipt.schema),
                                  json::optional_field("source", receipt.source)};
    auto read = json::read_document(
        text, [&](json::Reader& reader) { return reader.record("struct Receipt", fields); });
    if (!read) return std::nullopt;
    return receipt;
}

}  // namespace kiv
