/*
 * Builds the entries of a record's field table, each pairing a key with a closure that reads one
 * value and stores it in a variable of the caller. The overloads choose the reader call by the
 * variable's type and pass on whether the member is required. Plain types share one template; the
 * optional string has its own closure because it also takes null. Nothing is read until
 * `Reader::record` runs the closure.
 */
#include "lib/json/fields.h"

namespace json {

namespace {

// The closure keeps a reference to `into`, so the record must stay in place for as long as the
// table is used.
template <typename T, typename ReadValue>
Field store_field(std::string_view key, T& into, bool required, ReadValue read_value) {
    return Field{key,
                 [&into, read_value](Reader& reader) -> Read<void> {
                     auto value = read_value(reader);
                     if (!value) return std::unexpected(value.error());
                     // Assigned only after a successful read, so a fault leaves the old value.
                     into = std::move(*value);
                     return {};
                 },
                 required};
}

Field string_field(std::string_view key, std::string& into, bool required) {
    return store_field(key, into, required, [](Reader& reader) { return reader.string(); });
}

Field boolean_field(std::string_view key, bool& into, bool required) {
    return store_field(key, into, required, [](Reader& reader) { return reader.boolean(); });
}

Field u32_field(std::string_view key, std::uint32_t& into, bool required) {
    return store_field(key, into, required, [](Reader& reader) { return reader.u32(); });
}

Field u64_field(std::string_view key, std::uint64_t& into) {
    return store_field(key, into, false, [](Reader& reader) { return reader.u64(); });
}

}  // namespace

Field required_field(std::string_view key, std::string& into) { return string_field(key, into, true); }
Field required_field(std::string_view key, bool& into) { return boolean_field(key, into, true); }
Field required_field(std::string_view key, std::uint32_t& into) { return u32_field(key, into, true); }

Field optional_field(std::string_view key, std::string& into) { return string_field(key, into, false); }
Field optional_field(std::string_view key, bool& into) { return boolean_field(key, into, false); }
Field optional_field(std::string_view key, std::uint32_t& into) { return u32_field(key, into, false); }
Field optional_field(std::string_view key, std::uint64_t& into) { return u64_field(key, into); }

Field optional_field(std::string_view key, std::optional<std::string>& into) {
    return Field{key, [&into](Reader& reader) -> Read<void> {
                     // `null` leaves any other value unread, so `string` still meets a 5 here and
                     // can name it as the wrong type.
                     if (reader.null()) {
                         into.reset();
                         return {};
                     }
                     auto value = reader.string();
                     if (!value) return std::unexpected(value.error());
                     into = std::move(*value);
                     return {};
                 }};
}

}  // namespace json
