#pragma once
// Fields of a record that store a plain value into the record being read, for the tables that
// `Reader::record` takes:
//
//     Artifact artifact;
//     const json::Field fields[] = {json::required_field("url", artifact.url),
//                                   json::optional_field("sha256", artifact.sha256),
//                                   json::optional_field("sha256_url", artifact.sha256_url)};
//     return reader.record("struct Artifact", fields);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json/reader.h"

namespace json {

// A member that must come: a string, a boolean or an unsigned number of its width.
Field required_field(std::string_view key, std::string& into);
Field required_field(std::string_view key, bool& into);
Field required_field(std::string_view key, std::uint32_t& into);

// A member that may be left out, which keeps the value that the record holds; null is refused.
Field optional_field(std::string_view key, std::string& into);
Field optional_field(std::string_view key, bool& into);
Field optional_field(std::string_view key, std::uint32_t& into);
Field optional_field(std::string_view key, std::uint64_t& into);

// A string that may be left out or be null, either of which is none.
Field optional_field(std::string_view key, std::optional<std::string>& into);

}  // namespace json
