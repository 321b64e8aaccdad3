/*
 * Declares the two options of a CSV output and checks the values given for them. `read_delimiter`
 * and `read_header` hold the rules for one value each, and both public checks go through them, so
 * a value that `csv_option_problems` passes is one that `read_csv_options` can read. The first
 * collects every problem for display, the second stops at the first one and otherwise fills a
 * `CsvOptions`.
 */
#include "plugins/csv/src/csv_options.h"

#include <fmt/format.h>

namespace csv_plugin {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* delimiter_key = "delimiter";
constexpr const char* header_key = "header";

// A quote or a line break as the delimiter would make every field ambiguous, and a
// multi-byte character would have to be searched for in every text.
std::expected<char, std::string> read_delimiter(const Json& value) {
    // `dump` shows the value as JSON, so a text appears in its quotes and `||` is reported as
    // "||".
    auto problem = [&] {
        return std::unexpected(fmt::format(
            "`delimiter` must be one ASCII character other than a double quote or a line break, got {}",
            value.dump()));
    };
    if (!value.is_string()) return problem();
    const auto& text = value.get_ref<const std::string&>();
    // The size counts bytes: an empty text, `||` and a two-byte UTF-8 character such as é are all
    // refused here.
    if (text.size() != 1) return problem();
    // Where plain `char` is signed, a byte from 0x80 up would be negative and slip past the
    // comparison below.
    unsigned char c = static_cast<unsigned char>(text[0]);
    if (c >= 0x80 || c == '"' || c == '\r' || c == '\n') return problem();
    return text[0];
}

std::expected<bool, std::string> read_header(const Json& value) {
    if (!value.is_boolean())
        return std::unexpected(fmt::format("`header` must be true or false, got {}", value.dump()));
    return value.get<bool>();
}

}  // namespace

std::vector<kiv::OptionField> csv_option_fields() {
    kiv::OptionField delimiter;
    delimiter.name = delimiter_key;
    delimiter.type = kiv::OptionType::char_;
    delimiter.description = "the character between fields";
    // Both defaults repeat the initial values in `CsvOptions`, which is what a `write` without the
    // key uses; change them together.
    delimiter.default_ = ",";
    kiv::OptionField header;
    header.name = header_key;
    header.type = kiv::OptionType::boolean;
    header.description = "whether the first row names the columns";
    header.default_ = true;
    return {delimiter, header};
}

std::vector<std::string> csv_option_problems(const Json& options) {
    std::vector<std::string> problems;
    // Without an object there are no keys to go through, so this is the sole problem reported.
    if (!options.is_object()) return {"the options must be a map"};
    for (const auto& [key, value] : options.items()) {
        if (key == delimiter_key) {
            if (auto read = read_delimiter(value); !read) problems.push_back(read.error());
        } else if (key == header_key) {
            if (auto read = read_header(value); !read) problems.push_back(read.error());
        } else {
            problems.push_back(fmt::format("unknown option `{}`", key));
        }
    }
    return problems;
}

// A missing key keeps the default of `CsvOptions`, but a key given as null is an error, since null
// is neither a text nor a boolean.
std::expected<CsvOptions, std::string> read_csv_options(const Json& options) {
    CsvOptions read;
    if (!options.is_object()) return std::unexpected("the options must be a map");
    if (auto it = options.find(delimiter_key); it != options.end()) {
        auto delimiter = read_delimiter(*it);
        if (!delimiter) return std::unexpected(delimiter.error());
        read.delimiter = *delimiter;
    }
    if (auto it = options.find(header_key); it != options.end()) {
        auto header = read_header(*it);
        if (!header) return std::unexpected(header.error());
        read.header = *header;
    }
    return read;
}

}  // namespace csv_plugin
