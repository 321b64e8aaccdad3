#include "lib/semver/order.h"

#include <algorithm>
#include "lib/text/ascii.h"

namespace semver {

namespace {

bool is_all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The first pair that differs decides; when all compared pairs are equal, the longer list is greater.
template <typename Compare>
std::strong_ordering pairwise_then_longer(const std::vector<std::string_view>& a,
                                          const std::vector<std::string_view>& b, Compare compare) {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(), compare);
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) { return a.compare(b) <=> 0; }

// Two digit texts by value: leading zeros dropped, then the shorter is the smaller.
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() <=> b.size();
    return compare_bytes(a, b);
}

// Digit runs by value, below every other run; other runs byte by byte, a prefix first.
std::strong_ordering compare_run(std::string_view a, std::string_view b) {
    bool digits_a = text::is_ascii_digit(a[0]);
    bool digits_b = text::is_ascii_digit(b[0]);
    if (digits_a && digits_b) return compare_numbers(a, b);
    if (digits_a != digits_b) return digits_a ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_bytes(a, b);
}

// Identifier against identifier in the natural order of their runs; a01 and a1 are equal here.
std::strong_ordering compare_runs(std::string_view a, std::string_view b) {
    return pairwise_then_longer(split_digit_runs(a), split_digit_runs(b), compare_run);
}

std::strong_ordering compare_pre_releases(std::string_view a, std::string_view b) {
    if (a.empty() != b.empty()) return a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    auto identifiers_a = split_identifiers(a);
    auto identifiers_b = split_identifiers(b);
    if (auto order = pairwise_then_longer(identifiers_a, identifiers_b, compare_runs); order != 0)
        return order;
    // Equal but for leading zeros inside runs: the bytes decide, so that a01 comes before a1.
    for (std::size_t i = 0; i < identifiers_a.size(); ++i) {
        if (auto order = compare_bytes(identifiers_a[i], identifiers_b[i]); order != 0) return order;
    }
    return std::strong_ordering::equal;
}

std::strong_ordering compare_precedence_identifiers(std::string_view a, std::string_view b) {
    bool digits_a = is_all_digits(a);
    bool digits_b = is_all_digits(b);
    if (digits_a && digits_b) return compare_numbers(a, b);
    if (digits_a != digits_b) return digits_a ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_bytes(a, b);
}

// As in precedence, then 1 before 01.
std::strong_ordering compare_build_identifiers(std::string_view a, std::string_view b) {
    if (auto order = compare_precedence_identifiers(a, b); order != 0) return order;
    return a.size() <=> b.size();
}

std::strong_ordering compare_builds(std::string_view a, std::string_view b) {
    return pairwise_then_longer(split_identifiers(a), split_identifiers(b), compare_build_identifiers);
}

}  // namespace

std::vector<std::string_view> split_digit_runs(std::string_view text) {
    std::vector<std::string_view> runs;
    std::size_t start = 0;
    for (std::size_t at = 1; at <= text.size(); ++at) {
        if (at == text.size() || text::is_ascii_digit(text[at]) != text::is_ascii_digit(text[start])) {
            runs.push_back(text.substr(start, at - start));
            start = at;
        }
    }
    return runs;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    if (auto order = compare_pre_releases(a.pre_release, b.pre_release); order != 0) return order;
    return compare_builds(a.build, b.build);
}

std::weak_ordering compare_precedence(const Version& a, const Version& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
    return pairwise_then_longer(split_identifiers(a.pre_release), split_identifiers(b.pre_release),
                                compare_precedence_identifiers);
}

}  // namespace semver
