#pragma once
// What the transfers need to know of a URL's text: its host, whether the host is this machine,
// and the URL as messages may show it.

#include <optional>
#include <string>
#include <string_view>

namespace http {

// The host of an absolute URL (`scheme://[user@]host[:port][/...]`) as written, an IPv6 address
// with its brackets; none when the text has no authority or the authority holds a byte that no
// host name, user information or port has (white space, controls, `\`).
std::optional<std::string_view> url_host(std::string_view url);

// `localhost` in any letter case, `[::1]`, or a dotted IPv4 address 127.x.y.z.
bool is_loopback_host(std::string_view host);

// The URL with its user information and its query replaced by "*****", so that a token written
// in either never reaches a message. Other text is given back unchanged.
std::string masked_url(std::string_view url);

}  // namespace http
