/*
 * Acts as one of four file or message destinations, chosen by name during the greeting and kept in
 * `name_`. Each delivery is journalled first, then checked for a requested failure, and only then
 * carried out. A message is cut to the limit and described in the result without being sent
 * anywhere; files are copied below the connection's root. The count of files seen lasts as long as
 * the handler, so a failure on the n-th file can fall in a later request.
 */
#include "plugins/test-destination/src/copy_destination.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace test_destination {

namespace {

namespace fs = std::filesystem;
using kiv::HandlerResult;
using kiv::Json;
namespace reply = kiv::reply;

// One destination the plugin can pose as, with the capabilities its greeting reports.
struct Personality {
    const char* name;
    std::vector<std::string> capabilities;
};

// The table is built on first use and shared by both greeting methods. A name added here is
// offered and selectable without further changes.
const std::array<Personality, 4>& personalities() {
    static const std::array<Personality, 4> all = {{{"filecopy", {}},
                                                    {"bulk", {"multi_file"}},
                                                    {"chat", {"message", "validate"}},
                                                    {"chatonly", {"message_only"}}}};
    return all;
}

// Counted in UTF-8 characters, not bytes.
constexpr std::uint64_t chat_limit = 1000;

reply::Error error(std::string message) {
    return reply::Error{std::move(message), "delivery", "test-destination/failed"};
}

// The error the `fail` option describes.
std::optional<reply::Error> requested_failure(const Json& options) {
    auto fail = options.find("fail");
    if (fail == options.end() || !fail->is_object()) return std::nullopt;
    // Kind and code start empty and are filled only when the option gives them, so a test can also
    // produce an error that has neither.
    reply::Error failure{fail->value("message", "the test destination failed"), std::nullopt, std::nullopt};
    if (fail->contains("kind")) failure.kind = (*fail)["kind"].get<std::string>();
    if (fail->contains("code")) failure.code = (*fail)["code"].get<std::string>();
    return failure;
}

// Appends the request, as received, to the journal file the connection names.
void journal(const kiv::request::Deliver& deliver) {
    auto path = deliver.connection.find("journal");
    if (path == deliver.connection.end() || !path->is_string()) return;
    auto text = kiv::serialize_envelope(std::nullopt, deliver);
    std::ofstream out(path->get<std::string>(), std::ios::binary | std::ios::app);
    // A request that can't be serialized still adds a line, "{}", so the number of lines matches
    // the number of deliveries.
    out << text.value_or("{}") << "\n";
}

// At most `limit` characters of a UTF-8 text.
std::string cut_characters(const std::string& text, std::uint64_t limit) {
    std::uint64_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes look like 10xxxxxx and don't start a character. With limit 2,
        // "aéb" is the bytes 61 C3 A9 62: 61 and C3 are counted, A9 is passed over, and 62 finds
        // the count at 2, so the first three bytes, "aé", are returned. Cutting only at a start
        // byte never splits a character.
        bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts_character && characters++ == limit) return text.substr(0, i);
    }
    return text;
}

std::expected<std::string, reply::Error> copy_file(const Json& connection, const kiv::DeliveryFile& file) {
    fs::path root = connection.value("root", std::string("."));
    fs::path target =
        root / (file.remote_path ? fs::path(*file.remote_path) : fs::path(file.local_path).filename());
    std::error_code failed;
    fs::create_directories(target.parent_path(), failed);
    // One error code serves both steps, so the copy is skipped when the folder can't be made and
    // the message names the first failure. Overwriting lets the same file be delivered again.
    if (!failed) fs::copy_file(file.local_path, target, fs::copy_options::overwrite_existing, failed);
    if (failed)
        return std::unexpected(error(fmt::format("can't copy to {}: {}", target.string(), failed.message())));
    return target.generic_string();
}

}  // namespace

reply::Hello CopyDestination::hello() {
    reply::Hello hello;
    hello.kind = kiv::PluginKind::destination;
    hello.name = name_;
    hello.version = KIV_VERSION;
    for (const auto& personality : personalities()) {
        // All four names are offered whichever one is active; only the capabilities depend on
        // `name_`.
        hello.provides.push_back(kiv::PluginId{kiv::PluginKind::destination, personality.name});
        if (name_ == personality.name) hello.capabilities = personality.capabilities;
    }
    return hello;
}

// Only the name is compared. When nothing is asked for, or the name is unknown, `name_` stays as
// it was, "filecopy" at first. The choice must be made before `hello` builds its reply, and later
// messages carry it too.
reply::Hello CopyDestination::hello_as(const std::optional<kiv::PluginId>& asked) {
    for (const auto& personality : personalities())
        if (asked && asked->name == personality.name) name_ = personality.name;
    return hello();
}

HandlerResult CopyDestination::handle(const kiv::PluginRequest& request, kiv::RequestContext&) {
    if (std::holds_alternative<kiv::request::Describe>(request)) {
        reply::Describe described;
        described.connection_fields = {
            {.name = "root", .required = true}, {.name = "token", .secret = true}, {.name = "journal"}};
        described.option_fields = {{.name = "attempts", .type = kiv::OptionType::integer},
                                   {.name = "fail", .type = kiv::OptionType::map},
                                   {.name = "fail_on_nth_file", .type = kiv::OptionType::integer}};
        if (name_ == "chat") described.message_limit = chat_limit;
        return described;
    }
    if (auto* validate = std::get_if<kiv::request::Validate>(&request)) {
        reply::Validated validated;
        // Checks only the type of these two options when present: 3 passes, while -1, 2.5 and "3"
        // are each reported. All problems are gathered instead of stopping at the first.
        for (const auto& [key, value] : validate->options.items())
            if ((key == "attempts" || key == "fail_on_nth_file") && !value.is_number_unsigned())
                validated.errors.push_back(fmt::format("`{}` must be a whole number", key));
        return validated;
    }
    if (auto* deliver_request = std::get_if<kiv::request::Deliver>(&request))
        return deliver(*deliver_request);
    return std::unexpected(kiv::unsupported_request(request, "test-destination/unsupported"));
}

HandlerResult CopyDestination::deliver(const kiv::request::Deliver& request) {
    // Comes before the failure check so that deliveries made to fail are journalled as well.
    journal(request);
    if (auto failure = requested_failure(request.options)) return std::unexpected(*failure);
    reply::Delivered delivered;
    if (request.options.contains("attempts"))
        delivered.attempts = request.options["attempts"].get<std::uint32_t>();
    if (request.message) {
        std::string posted = cut_characters(request.message->text, chat_limit);
        // The size is in bytes after the cut: 1200 two-byte characters are cut to 1000 and
        // reported as 2000 bytes.
        delivered.location =
            fmt::format("{} message \"{}\" ({} bytes)", name_, request.message->title, posted.size());
        // A request with a message ends here, so its files are neither copied nor counted.
        return delivered;
    }
    std::vector<kiv::DeliveryFile> files = request.files;
    // The single-file form joins the list last, so both forms share one loop and one count.
    if (request.local_path) files.push_back({*request.local_path, request.remote_path});
    std::vector<std::string> locations;
    // The default 0 never matches, because the counter is raised before it is compared.
    std::uint64_t failing = request.options.value("fail_on_nth_file", std::uint64_t{0});
    for (const auto& file : files) {
        // With n = 3 and two files per request, the first file of the second request fails. The
        // failed file has been counted, so a retry sees it as number 4 and goes on. Files copied
        // earlier in the request stay in place.
        if (++files_seen_ == failing)
            return std::unexpected(error(fmt::format("file {} fails on purpose", files_seen_)));
        auto copied = copy_file(request.connection, file);
        if (!copied) return std::unexpected(copied.error());
        locations.push_back(std::move(*copied));
    }
    delivered.location = fmt::format("{}", fmt::join(locations, ", "));
    return delivered;
}

}  // namespace test_destination
