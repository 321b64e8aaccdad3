#pragma once
// Addresses as messages show them: a password or token in a URL never reaches the console or a log.

#include <string>
#include <string_view>

namespace kiv {

// The text with the user information of every `scheme://user:password@host` address in it
// replaced by `***`: "https://***@example.com/x.git". Other text stays as it is.
std::string shown_url(std::string_view text);

}  // namespace kiv
