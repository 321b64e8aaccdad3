#pragma once
// The `connection`, `destination` and `profile()` values: a profile's name, type, target and
// settings, with every setting that holds a secret refused, at any depth.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/src/render/profile_provider.h"
#include "kiv-core/src/render/render_slots.h"
#include "lib/jinja/object.h"

namespace kiv {

// One attribute of a profile: its four fixed names, then a setting that is not a secret. A
// secret or a missing setting is an error value, which fails the render once it is used.
jinja::Value connection_field(const Connection& connection, std::string_view name);

// A profile that profile() found.
class ConnectionValue final : public jinja::Object {
  public:
    explicit ConnectionValue(Connection connection) : connection_(std::move(connection)) {}
    std::optional<jinja::Value> get_value(const jinja::Value& key) const override;
    jinja::Result<void> render(std::string& out) const override;
    void debug_text(std::string& out) const override;

  private:
    Connection connection_;
};

// The query's connection: rendering it gives its name without asking for the profile; the first
// attribute resolves the profile once and keeps the result, an error included.
class LazyConnection final : public jinja::Object {
  public:
    LazyConnection(std::optional<std::string> name, std::shared_ptr<const ProfileProvider> profiles)
        : name_(std::move(name)), profiles_(std::move(profiles)) {}
    std::optional<jinja::Value> get_value(const jinja::Value& key) const override;
    jinja::Result<void> render(std::string& out) const override;
    void debug_text(std::string& out) const override;

  private:
    const std::expected<Connection, std::string>& resolved() const;

    std::optional<std::string> name_;
    std::shared_ptr<const ProfileProvider> profiles_;
    mutable std::once_flag once_;
    mutable std::expected<Connection, std::string> resolved_;
};

// The destination whose path and options are being rendered; an error at any other time.
class DestinationValue final : public jinja::Object {
  public:
    explicit DestinationValue(std::shared_ptr<Locked<std::optional<Connection>>> slot)
        : slot_(std::move(slot)) {}
    std::optional<jinja::Value> get_value(const jinja::Value& key) const override;
    jinja::Result<void> render(std::string& out) const override;
    void debug_text(std::string& out) const override;

  private:
    std::shared_ptr<Locked<std::optional<Connection>>> slot_;
};

// What the parse pass puts in place of connection, destination and profile(): every attribute
// undefined, rendered as nothing, so chains such as `connection.a.b` render as nothing.
class LenientValue final : public jinja::Object {
  public:
    jinja::Result<void> render(std::string&) const override { return {}; }
    void debug_text(std::string& out) const override { out += "Lenient"; }
};

// profile(name, role=None), looked up through the provider (none: no profiles.yml is loaded).
jinja::Function profile_function(std::shared_ptr<const ProfileProvider> profiles);
// The parse pass's form: the same argument checks, then a LenientValue without any lookup.
jinja::Function lenient_profile_function();

}  // namespace kiv
