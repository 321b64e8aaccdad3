/*
 * Reads and checks the settings of an SQLite connection. `read_path` and `read_count` hold the
 * rules for single values and serve two callers. `read_connection_settings` stops at the first
 * error and returns settings ready for use, while `check_connection_settings` gathers all messages
 * and can pass over settings whose values are not known yet.
 */
#include "plugins/sqlite/src/connection_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "plugins/sqlite/src/errors.h"

namespace sqlite_plugin {

namespace {

using kiv::Json;
namespace reply = kiv::reply;

constexpr const char* path_setting = "path";
constexpr const char* batch_rows_setting = "batch_rows";
constexpr const char* delay_setting = "delay_ms";

reply::Error bad_setting(std::string message) {
    return plugin_error(std::move(message), "config", "bad-setting");
}

std::expected<std::string, reply::Error> read_path(const Json& connection) {
    auto path = connection.find(path_setting);
    // A null counts as not given and gets the message for a missing path; an empty text is given
    // but unusable and gets the other one.
    if (path == connection.end() || path->is_null())
        return std::unexpected(bad_setting("the connection has no `path` setting"));
    if (!path->is_string() || path->get_ref<const std::string&>().empty())
        return std::unexpected(bad_setting("the `path` setting must be a file path"));
    return path->get<std::string>();
}

// A whole number of at least `lowest`, when the setting is given.
std::expected<std::optional<std::uint64_t>, reply::Error> read_count(const Json& connection, const char* name,
                                                                     std::uint64_t lowest) {
    auto value = connection.find(name);
    // The outer result carries an error and the inner optional says whether the setting was given,
    // so callers test both levels.
    if (value == connection.end() || value->is_null()) return std::nullopt;
    // JSON numbers parsed from text are stored as unsigned when they are whole and not negative;
    // -1, 2.0 and "5" are therefore refused.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() >= lowest)
        return value->get<std::uint64_t>();
    return std::unexpected(bad_setting(fmt::format(
        "the `{}` setting must be a whole number of at least {}, got {}", name, lowest, value->dump())));
}

// A new setting must be added here too, or `check_connection_settings` warns that it is unknown.
bool is_known(const std::string& key) {
    return key == path_setting || key == batch_rows_setting || key == delay_setting;
}

}  // namespace

// Declares the path alone; `batch_rows` and `delay_ms` are accepted as well, though they are not
// listed here.
std::vector<kiv::ConnectionField> connection_fields() {
    kiv::ConnectionField path;
    path.name = path_setting;
    path.description = "the SQLite database file";
    path.kind = kiv::ConnectionFieldKind::path;
    path.required = true;
    return {path};
}

std::expected<ConnectionSettings, reply::Error> read_connection_settings(const Json& connection) {
    ConnectionSettings settings;
    auto path = read_path(connection);
    if (!path) return std::unexpected(path.error());
    settings.path = std::move(*path);
    auto batch_rows = read_count(connection, batch_rows_setting, 1);
    if (!batch_rows) return std::unexpected(batch_rows.error());
    // An absent setting leaves the default of `ConnectionSettings` in place.
    if (*batch_rows)
        settings.batch_rows = static_cast<std::size_t>(std::min<std::uint64_t>(**batch_rows, 1 << 24));
    auto delay = read_count(connection, delay_setting, 0);
    if (!delay) return std::unexpected(delay.error());
    // Capped at 86,400,000 milliseconds, which is 24 hours; the cap also keeps the value within
    // what the signed `milliseconds` can hold.
    if (*delay) settings.delay = std::chrono::milliseconds(std::min<std::uint64_t>(**delay, 86'400'000));
    return settings;
}

reply::Validated check_connection_settings(const Json& connection,
                                           const std::vector<std::string>& unresolved) {
    reply::Validated validated;
    // Compares the text of the names, since `unresolved` holds strings.
    auto is_unresolved = [&](const char* name) {
        return std::find(unresolved.begin(), unresolved.end(), name) != unresolved.end();
    };
    if (!is_unresolved(path_setting)) {
        if (auto path = read_path(connection); !path) validated.errors.push_back(path.error().message);
    }
    // The lower bounds repeat those in `read_connection_settings` and must change with them: a
    // batch needs at least one row, while a delay of 0 is allowed.
    for (auto [name, lowest] : {std::pair{batch_rows_setting, 1}, std::pair{delay_setting, 0}}) {
        if (is_unresolved(name)) continue;
        if (auto count = read_count(connection, name, lowest); !count)
            validated.errors.push_back(count.error().message);
    }
    for (const auto& [key, value] : connection.items()) {
        // An unknown key is a warning and not an error, and `read_connection_settings` ignores it,
        // so a connection with extra keys still works.
        if (!is_known(key)) validated.warnings.push_back(fmt::format("unknown setting `{}`", key));
    }
    return validated;
}

}  // namespace sqlite_plugin
