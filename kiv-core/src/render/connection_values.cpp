/*
 * Answers template reads of a profile through three objects whose attribute lookups all end in
 * connection_field, which gives out names and settings and refuses secrets. The objects differ in
 * where the profile comes from: ConnectionValue owns one, LazyConnection resolves its own at the
 * first attribute, and DestinationValue looks into a shared slot at each access. A failed
 * attribute read comes back as an error value, while an object that can't be rendered gives a
 * write failure. profile_function makes a ConnectionValue at each successful call, and its lenient
 * form shares the same argument checks.
 */
#include "kiv-core/src/render/connection_values.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/secrets/secret_sources.h"
#include "kiv-core/src/values/errors.h"
#include "lib/jinja/tools/json_value.h"

namespace kiv {
namespace {

using jinja::Value;
using Json = nlohmann::ordered_json;

Value error_value(jinja::ErrorKind kind, std::string text) {
    return Value::error(jinja::fail(kind, std::move(text)).error());
}

// Names the setting and the profile but never the value, so the message itself can go to a log.
Value secret_refused(std::string_view setting, std::string_view profile) {
    return error_value(
        jinja::ErrorKind::invalid_operation,
        fmt::format("`{}` of profile `{}` holds a secret, so templates can't read it (it would end "
                    "up in compiled SQL and logs)",
                    setting, profile));
}

// A setting's value with every nested entry whose name marks a secret refused, so that
// `connection.options.password` is as unreadable as a secret at the top.
Value setting_value(const Json& value, const std::string& path, std::string_view profile) {
    // Rebuilds the object entry by entry, with `path` growing on the way down: reading `options`
    // that holds an entry `password` gives a map whose `password` is an error naming
    // `options.password`. The other entries stay readable.
    if (value.is_object()) {
        jinja::Map entries;
        for (const auto& [key, item] : value.items()) {
            const std::string inner = path + "." + key;
            // A secret name refuses the entry whole, without descending, so an object or a list
            // under such a name gives a single error value.
            entries.set(Value(key), is_secret_key_name(key) ? secret_refused(inner, profile)
                                                            : setting_value(item, inner, profile));
        }
        return Value(std::move(entries));
    }
    if (value.is_array()) {
        jinja::List items;
        // Items keep the path of their list, without an index: a refused `password` in the second
        // object of `hosts` is reported as `hosts.password`.
        for (const Json& item : value) items.push_back(setting_value(item, path, profile));
        return Value(std::move(items));
    }
    return jinja::value_from_json(value);
}

// Lists top-level setting names for the missing-field message, leaving out those in `secrets`. No
// values are shown, and the list is empty when the profile has no other settings.
std::string readable_fields(const Connection& c) {
    std::vector<std::string> names;
    for (const auto& [key, _] : c.fields.items()) {
        if (std::find(c.secrets.begin(), c.secrets.end(), key) == c.secrets.end()) names.push_back(key);
    }
    return fmt::format("{}", fmt::join(names, ", "));
}

// A key that isn't a string, such as the index in `connection[0]`, gives nullopt, which the
// callers pass on as no value rather than as an error. The view borrows the key's text, so it may
// be used only while the key lives.
std::optional<std::string_view> name_of(const Value& key) {
    if (!key.is_string()) return std::nullopt;
    return std::string_view(key.as_string());
}

std::unexpected<jinja::Error> write_failure(std::string text) {
    return jinja::fail(jinja::ErrorKind::write_failure, std::move(text));
}

}  // namespace

// The order of the checks matters: the fixed names come first and so hide a setting of the same
// name, then the secrets, then the other fields.
Value connection_field(const Connection& c, std::string_view name) {
    if (name == "name" || name == "profile") return Value(c.profile);
    if (name == "type") return Value(c.kind);
    if (name == "target") return Value(c.target);
    const std::string setting(name);
    // Tested before `fields` is searched, so a name listed in `secrets` is refused whether or not
    // `fields` holds it.
    if (std::find(c.secrets.begin(), c.secrets.end(), setting) != c.secrets.end()) {
        return secret_refused(setting, c.profile);
    }
    if (auto found = c.fields.find(setting); found != c.fields.end()) {
        // A setting that isn't secret itself may still hold secrets further down, so its value
        // goes through the nested filter.
        return setting_value(*found, setting, c.profile);
    }
    return error_value(jinja::ErrorKind::undefined_value,
                       fmt::format("profile `{}` (target `{}`) has no field `{}`; it has: {}", c.profile,
                                   c.target, name, readable_fields(c)));
}

// --- ConnectionValue --------------------------------------------------------------------------

std::optional<Value> ConnectionValue::get_value(const Value& key) const {
    auto name = name_of(key);
    if (!name) return std::nullopt;
    return connection_field(connection_, *name);
}

jinja::Result<void> ConnectionValue::render(std::string& out) const {
    out += connection_.profile;
    return {};
}

void ConnectionValue::debug_text(std::string& out) const {
    out += fmt::format("ConnectionValue(Connection {{ profile: {:?}, target: {:?}, kind: {:?} }})",
                       connection_.profile, connection_.target, connection_.kind);
}

// --- LazyConnection ---------------------------------------------------------------------------

const std::expected<Connection, std::string>& LazyConnection::resolved() const {
    // Threads that arrive together wait for one lookup and then read the same result. Until this
    // has run, `resolved_` holds a default Connection rather than an error, so read it through
    // this method and not directly.
    std::call_once(once_, [this] {
        // The name is tested first, so a missing name is reported as such even when there is no
        // provider either, and the lookup below can dereference `name_`.
        if (!name_) {
            resolved_ = std::unexpected(std::string(
                "no connection here: this isn't a query's SQL and the Binding inherits no `profile`"));
        } else if (!profiles_) {
            resolved_ = std::unexpected(std::string("no profiles.yml is loaded here"));
        } else {
            resolved_ = profiles_->find_profile_entry(*name_, ProfileRole::connection);
        }
    });
    return resolved_;
}

std::optional<Value> LazyConnection::get_value(const Value& key) const {
    auto name = name_of(key);
    if (!name) return std::nullopt;
    const auto& connection = resolved();
    if (!connection) {
        // The provider's error is kept without a prefix; each failing attribute read adds
        // `connection` to it here.
        return error_value(jinja::ErrorKind::invalid_operation,
                           fmt::format("`connection`: {}", connection.error()));
    }
    return connection_field(*connection, *name);
}

// Doesn't call resolved(), so a name whose profile can't be found still renders as that name, and
// the failure shows at the first attribute.
jinja::Result<void> LazyConnection::render(std::string& out) const {
    if (!name_) {
        return write_failure(
            "`connection`: no connection here: this isn't a query's SQL and the Binding "
            "inherits no `profile`");
    }
    out += *name_;
    return {};
}

void LazyConnection::debug_text(std::string& out) const { out += "connection"; }

// --- DestinationValue -------------------------------------------------------------------------

namespace {

constexpr std::string_view no_destination =
    "`destination` only exists while rendering a destination's `path` and options";

}  // namespace

std::optional<Value> DestinationValue::get_value(const Value& key) const {
    auto name = name_of(key);
    if (!name) return std::nullopt;
    // The slot is read at each access, not when this object is made, so one DestinationValue
    // follows whichever destination the slot holds at the time.
    return slot_->with([&](const std::optional<Connection>& destination) {
        if (!destination)
            return error_value(jinja::ErrorKind::invalid_operation, std::string(no_destination));
        return connection_field(*destination, *name);
    });
}

jinja::Result<void> DestinationValue::render(std::string& out) const {
    return slot_->with([&](const std::optional<Connection>& destination) -> jinja::Result<void> {
        if (!destination) return write_failure(std::string(no_destination));
        out += destination->profile;
        return {};
    });
}

// Unlike the two methods above, an empty slot is no failure here: it prints as
// `DestinationSlot(None)`.
void DestinationValue::debug_text(std::string& out) const {
    slot_->with([&](const std::optional<Connection>& destination) {
        out += fmt::format("DestinationSlot({})",
                           destination ? fmt::format("{:?}", destination->profile) : "None");
    });
}

// --- profile() --------------------------------------------------------------------------------

namespace {

struct ProfileCall {
    std::string name;
    std::optional<ProfileRole> role;
};

// Checks the arguments for both forms of profile(), so a call that is wrong in one gives the same
// error in the other.
jinja::Result<ProfileCall> profile_call(jinja::Arguments& args) {
    if (auto counted = args.check_count(1, 1, "profile"); !counted) return std::unexpected(counted.error());
    // Taken before the keyword check, which is then left with the keywords that profile() doesn't
    // know.
    auto role = args.take("role");
    if (auto keywords = args.check_keywords_used(); !keywords) return std::unexpected(keywords.error());
    auto name = jinja::to_text(args[0]);
    if (!name) return std::unexpected(name.error());
    ProfileCall call{std::move(*name), std::nullopt};
    // A role that is left out, none or undefined leaves `call.role` empty, and the provider is
    // then asked without a role.
    if (!role || role->is_none() || role->is_undefined()) return call;
    auto word = jinja::to_text(*role);
    if (!word) return std::unexpected(word.error());
    if (*word == "connection") {
        call.role = ProfileRole::connection;
    } else if (*word == "destination") {
        call.role = ProfileRole::destination;
    } else if (*word == "source") {
        // The old word gets a message of its own that names its replacement, ahead of the general
        // one.
        return invalid_operation("`role='source'` was renamed in KIV 0.2: use `role='connection'`");
    } else {
        return invalid_operation(
            fmt::format("`role='{}'`: role must be 'connection' or 'destination'", *word));
    }
    return call;
}

}  // namespace

jinja::Function profile_function(std::shared_ptr<const ProfileProvider> profiles) {
    // The function shares ownership of the provider, so it can outlive whoever registered it.
    // Arguments are checked before the provider is tested, so a malformed call is reported as such
    // even where no profiles are loaded.
    return [profiles = std::move(profiles)](jinja::State&, jinja::Arguments& args) -> jinja::Result<Value> {
        auto call = profile_call(args);
        if (!call) return std::unexpected(call.error());
        if (!profiles)
            return invalid_operation(
                fmt::format("`profile('{}')`: no profiles.yml is loaded here", call->name));
        auto found = profiles->find_profile_entry(call->name, call->role);
        if (!found) return invalid_operation(fmt::format("`profile('{}')`: {}", call->name, found.error()));
        // The found profile moves into the new object, so the value doesn't depend on the provider
        // afterwards.
        return Value(
            std::shared_ptr<const jinja::Object>(std::make_shared<const ConnectionValue>(std::move(*found))));
    };
}

jinja::Function lenient_profile_function() {
    return [](jinja::State&, jinja::Arguments& args) -> jinja::Result<Value> {
        auto call = profile_call(args);
        if (!call) return std::unexpected(call.error());
        return Value(std::shared_ptr<const jinja::Object>(std::make_shared<const LenientValue>()));
    };
}

}  // namespace kiv
