/*
 * Runs XML through expat and passes elements and text to a handler under their local names. Input
 * arrives in chunks, either inflated from the archive or sliced from a string, and a last empty
 * chunk closes the document. Expat's callbacks are C functions that can't return an error, so a
 * failure from a handler or a limit is stored in the parser and picked up by feed() after expat
 * returns.
 */
#include "lib/sheets/xml_reader.h"

#include <cstring>
#include <memory>
#include <string>

#include <expat.h>

#include "lib/base/size_text.h"
#include "lib/sheets/zip_archive.h"

namespace sheets {
namespace {

// Expat puts this character between the namespace and the local name. XML 1.0 doesn't allow it in
// a document, so it can't be part of either.
constexpr char namespace_separator = '\x01';

// Keeps what follows the last separator: `uri\x01row` gives `row`. A name in no namespace has no
// separator and is returned whole.
std::string_view local_name(const char* name) {
    const char* local = std::strrchr(name, namespace_separator);
    return local == nullptr ? std::string_view(name) : std::string_view(local + 1);
}

// Expat holds `this` as its user data, so a parser must stay where it was constructed. The part
// name, handler and limits are borrowed and must outlive it.
class Parser {
  public:
    Parser(std::string_view part, XmlHandler& handler, const Limits& limits)
        : parser_(XML_ParserCreateNS("UTF-8", namespace_separator), XML_ParserFree),
          part_(part),
          handler_(handler),
          limits_(limits) {
        XML_Parser p = parser_.get();
        XML_SetUserData(p, this);
        XML_SetElementHandler(p, on_start, on_end);
        XML_SetCharacterDataHandler(p, on_text);
        XML_SetStartDoctypeDeclHandler(p, on_doctype);
        XML_SetEntityDeclHandler(p, on_entity);
    }

    base::Result<void> feed(std::string_view chunk, bool final) {
        if (!parser_) return base::fail("can't create an XML parser");
        const auto status = XML_Parse(parser_.get(), chunk.data(), static_cast<int>(chunk.size()), final);
        // Checked before the status, because stopping the parser also makes XML_Parse report an
        // error, and its general "aborted" text would hide the real cause.
        if (failure_) return std::unexpected(*failure_);
        if (status == XML_STATUS_ERROR) {
            // Expat counts columns from 0 and lines from 1, so only the column needs the 1 added.
            return base::fail(where() + ", column " +
                              std::to_string(XML_GetCurrentColumnNumber(parser_.get()) + 1) + ": " +
                              XML_ErrorString(XML_GetErrorCode(parser_.get())));
        }
        return {};
    }

  private:
    std::string where() const {
        return std::string("`").append(part_).append("` line ").append(
            std::to_string(XML_GetCurrentLineNumber(parser_.get())));
    }

    // Keeps the first failure, with the line where it happened. Expat may still make some
    // callbacks after XML_StopParser, which is why the element and text callbacks return early
    // once `failure_` is set.
    void stop(std::string message) {
        if (failure_) return;
        failure_ = base::Error{where() + ": " + message};
        XML_StopParser(parser_.get(), XML_FALSE);
    }

    void check(const base::Result<void>& result) {
        if (!result) stop(result.error().message);
    }

    static Parser& self(void* data) { return *static_cast<Parser*>(data); }

    static void on_start(void* data, const char* name, const char** attributes) {
        Parser& p = self(data);
        if (p.failure_) return;
        // The root is level 1. With a limit of 3, a fourth nested element is refused before the
        // handler sees it.
        if (++p.depth_ > p.limits_.max_xml_depth) {
            p.stop("elements nest deeper than " + std::to_string(p.limits_.max_xml_depth) + " levels");
            return;
        }
        p.check(p.handler_.start(local_name(name), Attributes(attributes)));
    }

    static void on_end(void* data, const char* name) {
        Parser& p = self(data);
        if (p.failure_) return;
        --p.depth_;
        p.check(p.handler_.end(local_name(name)));
    }

    // Expat may split one run of text over several calls, and the text has no ending null, so the
    // length is needed.
    static void on_text(void* data, const char* text, int length) {
        Parser& p = self(data);
        if (p.failure_) return;
        p.check(p.handler_.text(std::string_view(text, static_cast<std::size_t>(length))));
    }

    static void on_doctype(void* data, const char*, const char*, const char*, int) {
        self(data).stop(
            "the part declares a document type, which workbooks never do; it is refused so that no "
            "entity can expand");
    }

    // Entities are declared inside a document type, so on_doctype has normally stopped the parse
    // first, and its message is the one kept.
    static void on_entity(void* data, const char*, int, const char*, int, const char*, const char*,
                          const char*, const char*) {
        self(data).stop("the part declares an entity, which workbooks never do");
    }

    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser_;
    std::string_view part_;
    XmlHandler& handler_;
    const Limits& limits_;
    std::uint32_t depth_ = 0;
    std::optional<base::Error> failure_;
};

}  // namespace

// `pairs_` alternates names and values and ends with a null. The first match wins, and the view
// points into expat's memory, so a handler must copy a value it keeps beyond start().
std::optional<std::string_view> Attributes::get(std::string_view name) const {
    for (const char** pair = pairs_; *pair != nullptr; pair += 2) {
        if (local_name(pair[0]) == name) return std::string_view(pair[1]);
    }
    return std::nullopt;
}

// The size is tested before anything is added, so a refused piece leaves the text as it was. With
// a limit of 10 and 8 bytes held, 2 more fit and 3 don't.
base::Result<void> TextCollector::append(std::string_view piece, const Limits& limits) {
    if (text_.size() + piece.size() > limits.max_text_bytes) return text_too_long(limits);
    text_.append(piece);
    return {};
}

base::Result<void> read_xml_part(const ZipArchive& archive, std::string_view part, XmlHandler& handler,
                                 const Limits& limits) {
    Parser parser(part, handler, limits);
    auto read = archive.read(part, limits.max_part_bytes,
                             [&](std::string_view chunk) { return parser.feed(chunk, false); });
    if (!read) return read;
    // The final call is what makes expat report a document that ends too early, such as one with
    // an element left open.
    return parser.feed({}, true);
}

base::Result<void> read_xml_text(std::string_view text, std::string_view part, XmlHandler& handler,
                                 const Limits& limits) {
    if (text.size() > limits.max_part_bytes)
        return base::fail("part `" + std::string(part) + "` is larger than the limit of " +
                          base::size_text(limits.max_part_bytes));
    Parser parser(part, handler, limits);
    constexpr std::size_t slice = 1 << 20;  // expat takes an int length
    // A text of 2.5 MiB goes in as 1, 1 and 0.5 MiB. A cut inside a tag or a character does no
    // harm, as expat carries unfinished input over to the next call.
    for (std::size_t at = 0; at < text.size(); at += slice) {
        if (auto fed = parser.feed(text.substr(at, slice), false); !fed) return fed;
    }
    return parser.feed({}, true);
}

}  // namespace sheets
