#include "lib/http/url.h"

#include "lib/text/ascii.h"
#include "lib/text/digits.h"

namespace http {

namespace {

constexpr std::string_view mask = "*****";

struct Authority {
    std::size_t begin = 0;  // after "://"
    std::size_t end = 0;    // at the first "/", "?" or "#", or the end of the text
};

std::optional<Authority> find_authority(std::string_view url) {
    const std::size_t marker = url.find("://");
    if (marker == std::string_view::npos || marker == 0) return std::nullopt;
    for (char c : url.substr(0, marker)) {
        if (!text::is_ascii_letter(c) && !text::is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    const std::size_t begin = marker + 3;
    return Authority{begin, std::min(url.find_first_of("/?#", begin), url.size())};
}

bool is_host_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7f && c != '\\';
}

bool is_ipv4_loopback(std::string_view host) {
    int part = 0;
    for (std::size_t at = 0; at <= host.size(); ++part) {
        const std::size_t dot = std::min(host.find('.', at), host.size());
        const std::string_view digits = host.substr(at, dot - at);
        if (part > 3 || digits.empty() || digits.size() > 3) return false;
        const auto value = text::decimal_digits(digits);
        if (!value || *value > 255 || (part == 0 && *value != 127)) return false;
        at = dot + 1;
    }
    return part == 4;
}

}  // namespace

std::optional<std::string_view> url_host(std::string_view url) {
    const auto authority = find_authority(url);
    if (!authority) return std::nullopt;
    std::string_view text = url.substr(authority->begin, authority->end - authority->begin);
    for (char c : text) {
        if (!is_host_byte(c)) return std::nullopt;
    }
    if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) text.remove_prefix(at + 1);
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
        return text.substr(0, close + 1);
    }
    return text.substr(0, std::min(text.find(':'), text.size()));
}

bool is_loopback_host(std::string_view host) {
    return text::equals_ascii_lower(host, "localhost") || host == "[::1]" || is_ipv4_loopback(host);
}

std::string masked_url(std::string_view url) {
    const auto authority = find_authority(url);
    if (!authority) return std::string(url);
    std::string out(url.substr(0, authority->begin));
    const std::string_view host_part = url.substr(authority->begin, authority->end - authority->begin);
    if (const std::size_t at = host_part.rfind('@'); at != std::string_view::npos) {
        out.append(mask).append(host_part.substr(at));
    } else {
        out.append(host_part);
    }
    const std::string_view rest = url.substr(authority->end);
    const std::size_t query = rest.find('?');
    const std::size_t fragment = std::min(rest.find('#'), rest.size());
    if (query == std::string_view::npos || query > fragment || query + 1 == fragment) {
        out.append(rest);
        return out;
    }
    out.append(rest.substr(0, query + 1)).append(mask).append(rest.substr(fragment));
    return out;
}

}  // namespace http
