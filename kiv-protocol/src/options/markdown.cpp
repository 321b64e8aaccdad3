/*
 * Turns a small Markdown subset into another notation. Text is decoded to code points, split into
 * lines and sorted into blank, bullet and paragraph lines; an inline parser reads each non-blank
 * line into a tree of spans, which a recursive renderer writes out through a style's strings and
 * callbacks. The parser works on views of the decoded text, so that text has to outlive the
 * parsing, while finished spans own UTF-8 copies. Markup that doesn't close falls back to literal
 * text.
 */
#include "kiv-protocol/src/options/markdown.h"

#include <optional>

#include <unicode/uchar.h>

#include "lib/text/utf8.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace {

// Nesting deeper than this is read as literal text, so hostile input can't exhaust the stack.
constexpr int max_nesting = 64;

bool is_ascii_punctuation(char32_t c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

bool is_letter_or_digit(char32_t c) {
    auto code = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
    auto category = u_charType(code);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_markdown_special(char c) {
    return c == '*' || c == '[' || c == '\\' || c == ']' || c == '_' || c == '`';
}

// Drops a backslash only before ASCII punctuation: `a\*b` becomes `a*b`, while `a\b` and a
// backslash at the very end keep theirs.
std::string unescape_markdown(std::u32string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'\\' && i + 1 < text.size() && is_ascii_punctuation(text[i + 1])) ++i;
        out += text[i];
    }
    return text::encode_utf8(out);
}

// Good for one parse() call, which moves the spans out. Each handler, such as strong() or link(),
// either emits a span, moves at_ past it and returns true, or returns false with at_ and the
// output untouched, so that step() can try the next reading.
class InlineParser {
  public:
    InlineParser(std::u32string_view text, int depth) : text_(text), depth_(depth) {}

    std::vector<MarkdownSpan> parse() {
        while (at_ < text_.size()) step();
        flush_literal();
        return std::move(spans_);
    }

  private:
    // The position of the next `needle` at or after `from`, skipping the character after each
    // backslash.
    std::optional<std::size_t> find(std::u32string_view needle, std::size_t from) const {
        for (std::size_t i = from; i < text_.size(); ++i) {
            if (text_[i] == U'\\') {
                ++i;
                continue;
            }
            if (text_.substr(i).starts_with(needle)) return i;
        }
        return std::nullopt;
    }

    std::vector<MarkdownSpan> children(std::size_t from, std::size_t to) const {
        return InlineParser(text_.substr(from, to - from), depth_ + 1).parse();
    }

    bool nesting_allowed() const { return depth_ < max_nesting; }

    void step() {
        char32_t c = text_[at_];
        // Strong goes before emphasis, which would otherwise see the first star of a pair. When it
        // fails, the single-star reading still gets a turn: `**a*` gives a literal `*` and then
        // emphasis around `a`.
        if (c == U'*' && at_ + 1 < text_.size() && text_[at_ + 1] == U'*' && strong()) return;
        if ((c == U'*' || c == U'_') && emphasis()) return;
        if (c == U'[' && link()) return;
        if (c == U'\\' && at_ + 1 < text_.size() && is_ascii_punctuation(text_[at_ + 1])) {
            literal_ += text_[at_ + 1];
            at_ += 2;
            return;
        }
        if (c == U'`' && code()) return;
        // Reached by whatever no handler took. Consuming one character here is what guarantees
        // that parse() ends.
        literal_ += c;
        ++at_;
    }

    bool strong() {
        if (!nesting_allowed()) return false;
        auto close = find(U"**", at_ + 2);
        if (!close || *close == at_ + 2) return false;
        emit({MarkdownSpan::Kind::Strong, {}, children(at_ + 2, *close)});
        at_ = *close + 2;
        return true;
    }

    // Finds the matching single mark. A doubled star belongs to nested strong text and is stepped
    // over, and an underscore followed by a letter or digit is part of a word: `_a_b_` closes at
    // index 4, not 2.
    std::optional<std::size_t> emphasis_closer(char32_t opener) const {
        for (std::size_t i = at_ + 1; i < text_.size(); ++i) {
            if (text_[i] == U'\\') {
                ++i;
                continue;
            }
            if (text_[i] != opener) continue;
            bool has_next = i + 1 < text_.size();
            if (opener == U'*' && has_next && text_[i + 1] == U'*') {
                ++i;
                continue;
            }
            if (opener == U'_' && has_next && is_letter_or_digit(text_[i + 1])) continue;
            return i;
        }
        return std::nullopt;
    }

    bool emphasis() {
        char32_t opener = text_[at_];
        // Keeps `snake_case` literal. at_ counts from the start of this parser's view, so in
        // nested content the mark just outside isn't looked at.
        if (opener == U'_' && at_ > 0 && is_letter_or_digit(text_[at_ - 1])) return false;
        if (at_ + 1 >= text_.size() || text::is_white_space(text_[at_ + 1])) return false;
        if (!nesting_allowed()) return false;
        auto close = emphasis_closer(opener);
        if (!close || *close == at_ + 1) return false;
        emit({MarkdownSpan::Kind::Emphasis, {}, children(at_ + 1, *close)});
        at_ = *close + 1;
        return true;
    }

    bool link() {
        if (!nesting_allowed()) return false;
        auto middle = find(U"](", at_ + 1);
        if (!middle) return false;
        auto close = find(U")", *middle + 2);
        if (!close) return false;
        // Both offsets skip the two characters of `](`. For `[a](b\)c)` middle is 2 and close is
        // 8, so the four characters from index 4 unescape to `b)c`.
        std::string url = unescape_markdown(text_.substr(*middle + 2, *close - *middle - 2));
        emit({MarkdownSpan::Kind::Link, std::move(url), children(at_ + 1, *middle)});
        at_ = *close + 1;
        return true;
    }

    bool code() {
        if (at_ + 1 >= text_.size()) return false;
        auto close = find(U"`", at_ + 1);
        if (!close) return false;
        // The content is unescaped but not parsed, so `*` stays a star inside code. Backslash
        // escapes do work here, which lets text from escape_markdown sit between backticks.
        // Nothing recurses, hence no depth check.
        emit({MarkdownSpan::Kind::Code, unescape_markdown(text_.substr(at_ + 1, *close - at_ - 1)), {}});
        at_ = *close + 1;
        return true;
    }

    void flush_literal() {
        if (literal_.empty()) return;
        spans_.push_back({MarkdownSpan::Kind::Text, text::encode_utf8(literal_), {}});
        literal_.clear();
    }

    void emit(MarkdownSpan span) {
        // Pending literal text precedes the span in the source, so it has to be pushed first.
        flush_literal();
        spans_.push_back(std::move(span));
    }

    std::u32string_view text_;
    int depth_;
    std::size_t at_ = 0;
    std::u32string literal_;
    std::vector<MarkdownSpan> spans_;
};

MarkdownLine read_line(std::u32string_view line) {
    std::u32string_view content = text::trim_leading_white_space(line);
    if (content.empty()) return {MarkdownLine::Kind::Blank, {}};
    // The marker needs its space, so `**bold**` isn't taken for a bullet. Indentation is dropped
    // here, while a paragraph below keeps its leading white space.
    if (content.size() >= 2 && (content.starts_with(U"- ") || content.starts_with(U"* "))) {
        return {MarkdownLine::Kind::Bullet,
                parse_markdown_inline(text::trim_leading_white_space(content.substr(2)))};
    }
    return {MarkdownLine::Kind::Paragraph, parse_markdown_inline(text::trim_trailing_white_space(line))};
}

std::vector<std::u32string_view> split_lines(std::u32string_view text) {
    std::vector<std::u32string_view> lines;
    // A final line break adds no empty line: `a\n` gives one line, `a\n\nb` three, and empty text
    // none.
    while (!text.empty()) {
        std::size_t end = text.find(U'\n');
        std::u32string_view line = text.substr(0, end);
        if (end != std::u32string_view::npos && line.ends_with(U'\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::u32string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::string escape_markdown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Working byte by byte is enough for UTF-8, since these ASCII marks can't occur inside a
    // multi-byte character.
    for (char c : text) {
        if (is_markdown_special(c)) out += '\\';
        out += c;
    }
    return out;
}

std::vector<MarkdownSpan> parse_markdown_inline(std::u32string_view text) {
    return InlineParser(text, 0).parse();
}

void render_markdown_spans(const std::vector<MarkdownSpan>& spans, const MarkdownStyle& style,
                           std::string& out) {
    // The text, code and link callbacks are called without a check, and an empty std::function
    // throws, so a style has to set those its spans use.
    for (const MarkdownSpan& span : spans) {
        switch (span.kind) {
            case MarkdownSpan::Kind::Text:
                out += style.text(span.text);
                break;
            case MarkdownSpan::Kind::Strong:
                out += style.strong_open;
                render_markdown_spans(span.children, style, out);
                out += style.strong_close;
                break;
            case MarkdownSpan::Kind::Emphasis:
                out += style.emphasis_open;
                render_markdown_spans(span.children, style, out);
                out += style.emphasis_close;
                break;
            case MarkdownSpan::Kind::Code:
                out += style.code(span.text);
                break;
            case MarkdownSpan::Kind::Link: {
                // The link callback takes its text whole, so the children are rendered into a
                // string of their own first.
                std::string link_text;
                render_markdown_spans(span.children, style, link_text);
                out += style.link(link_text, span.text);
                break;
            }
        }
    }
}

std::string render_markdown(std::string_view text, const MarkdownStyle& style) {
    std::u32string decoded = text::decode_utf8(text);
    std::string out;
    bool first = true;
    for (std::u32string_view line : split_lines(decoded)) {
        if (!first) out += '\n';
        first = false;
        MarkdownLine read = read_line(line);
        if (read.kind == MarkdownLine::Kind::Bullet) out += style.bullet;
        render_markdown_spans(read.spans, style, out);
    }
    return out;
}

std::string plain_link(std::string_view text, std::string_view url) {
    if (text == url) return std::string(url);
    return std::string(text) + " (" + std::string(url) + ")";
}

const MarkdownStyle& plain_markdown_style() {
    static const MarkdownStyle style{
        .text = [](std::string_view text) { return std::string(text); },
        .strong_open = {},
        .strong_close = {},
        .emphasis_open = {},
        .emphasis_close = {},
        .code = [](std::string_view text) { return std::string(text); },
        .link = plain_link,
        .bullet = "- ",
    };
    return style;
}

std::string render_markdown_plain(std::string_view text) {
    return render_markdown(text, plain_markdown_style());
}

}  // namespace kiv
