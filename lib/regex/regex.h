#pragma once
// Perl-like regular expressions over UTF-8 text (PCRE2 with Unicode classes): compiled once,
// then matched by any number of threads at the same time.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace regex {

// Byte offsets of a matched group in the searched text.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The groups of one match; group 0 is the whole match.
class Match {
  public:
    Match(std::string_view text, const std::size_t* offsets, std::size_t groups)
        : text_(text), offsets_(offsets), groups_(groups) {}

    // Absent for a group that took no part in the match.
    std::optional<Span> span(std::size_t group) const;
    std::optional<std::string_view> group(std::size_t group) const;

  private:
    std::string_view text_;
    const std::size_t* offsets_;
    std::size_t groups_;
};

// Bounds for patterns written by users, so that a pattern that backtracks without end gives up.
struct MatchLimits {
    std::uint32_t match_limit = 1'000'000;
    std::uint32_t depth_limit = 10'000;
};

// `limit_reached` also stands for a search that failed in any other way.
enum class Outcome : std::uint8_t { matched, not_matched, limit_reached };

class Regex {
  public:
    // `\w`, `\s` and `\d` are Unicode's classes; `.` is one character; `$` is the end of the text
    // only. A pattern that does not compile gives the engine's description of the fault.
    static std::expected<Regex, std::string> compile(std::string_view pattern);
    // For the program's own patterns, which always compile: a failure ends the process.
    static Regex compile_fixed(std::string_view pattern);

    // Calls `on_match` for every match, left to right, each search starting where the previous
    // match ended (an empty match moves on by one character).
    void for_each_match(std::string_view text, const std::function<void(const Match&)>& on_match) const;
    // Whether the pattern matches somewhere in `text` within the limits.
    Outcome search(std::string_view text, const MatchLimits& limits) const;

    struct Code;

  private:
    explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
    std::shared_ptr<const Code> code_;
};

}  // namespace regex
