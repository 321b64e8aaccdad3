#pragma once
// The small Markdown subset of message outputs: its inline reader, a renderer into any notation
// through a style, the plain style, and escaping of values placed into such text.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct MarkdownSpan {
    enum class Kind : std::uint8_t { Text, Strong, Emphasis, Code, Link };

    Kind kind = Kind::Text;
    // The content of Text and Code; the URL of Link.
    std::string text;
    // The children of Strong and Emphasis; the link text of Link.
    std::vector<MarkdownSpan> children;

    bool operator==(const MarkdownSpan&) const = default;
};

struct MarkdownLine {
    enum class Kind : std::uint8_t { Paragraph, Bullet, Blank };

    Kind kind = Kind::Paragraph;
    std::vector<MarkdownSpan> spans;
};

struct MarkdownStyle {
    std::function<std::string(std::string_view)> text;
    std::string strong_open, strong_close;
    std::string emphasis_open, emphasis_close;
    std::function<std::string(std::string_view)> code;
    // (rendered link text, URL)
    std::function<std::string(std::string_view, std::string_view)> link;
    std::string bullet;
};

// A backslash before each of * [ \ ] _ and the backtick.
std::string escape_markdown(std::string_view text);

// Never fails: text that forms no span is literal.
std::vector<MarkdownSpan> parse_markdown_inline(std::u32string_view text);

void render_markdown_spans(const std::vector<MarkdownSpan>& spans, const MarkdownStyle& style,
                           std::string& out);
std::string render_markdown(std::string_view text, const MarkdownStyle& style);

// "{text} ({url})", or the URL alone when the two are equal.
std::string plain_link(std::string_view text, std::string_view url);
const MarkdownStyle& plain_markdown_style();
std::string render_markdown_plain(std::string_view text);

}  // namespace kiv
