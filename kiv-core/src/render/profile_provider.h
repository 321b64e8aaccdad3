#pragma once
// The profiles of a project as templates reach them: one profile's settings for the selected
// target, and the run engine's access to them.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/project/profiles.h"

namespace kiv {

struct Connection {
    std::string profile;
    std::string target;
    std::string kind;                                                  // the profile's `type`
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();  // settings, in file order
    std::vector<std::string> secrets;  // the names of the settings that hold secrets

    bool operator==(const Connection&) const = default;
};

class ProfileProvider {
  public:
    virtual ~ProfileProvider() = default;
    // The profile's entry for the target, or the text of why there is none. Without a role the
    // provider decides (a name that is both a connection and a destination is an error).
    virtual std::expected<Connection, std::string> find_profile_entry(
        std::string_view name, std::optional<ProfileRole> role) const = 0;
    // The identifier quote text that the source plugin of the type reports, none when it reports
    // none, or the error text.
    virtual std::expected<std::optional<std::string>, std::string> identifier_quote_char(
        std::string_view plugin_type) const = 0;
};

}  // namespace kiv
