#pragma once
// Where secret values are found in a profile's settings: key names that mark a setting as
// secret, the environment variables that `env_var(...)` calls name, and the passwords that URLs
// carry in their user information.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

// The rule of profiles.yml settings: after lower-casing ASCII letters, the name contains
// `password`, `passphrase`, `secret`, `token` or `credential`, is `key` or `apikey`, or ends
// with `_key`.
bool is_secret_key_name(std::string_view name);

// The names of `env_var('NAME')` and `env_var("NAME")` calls, left to right; white space may
// follow the parenthesis.
std::vector<std::string> find_env_var_references(std::string_view text);

// The strings of a value: itself, list items and map values at any depth (never map keys).
std::vector<std::string> collect_string_leaves(const nlohmann::ordered_json& value);

// True when the text holds template syntax, so its value is known only once rendered.
bool is_template_text(std::string_view text);

// The password of every `scheme://user:password@host` address in the text, left to right.
std::vector<std::string> url_user_info_passwords(std::string_view text);

}  // namespace kiv
