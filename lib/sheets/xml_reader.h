#pragma once
// XML parts read through expat into a handler that sees local element and attribute names
// (namespace prefixes vary between writers). A document type declaration is refused outright,
// so no entity can expand, and element nesting is bounded.

#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"
#include "lib/sheets/limits.h"

namespace sheets {

class ZipArchive;

class Attributes {
  public:
    explicit Attributes(const char** pairs) : pairs_(pairs) {}
    // The value of the attribute with this local name, in any namespace.
    std::optional<std::string_view> get(std::string_view local_name) const;

  private:
    const char** pairs_;
};

class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual base::Result<void> start(std::string_view name, const Attributes& attributes) = 0;
    virtual base::Result<void> end(std::string_view name) = 0;
    virtual base::Result<void> text(std::string_view) { return {}; }
};

// The text of an element, gathered from the pieces expat hands over, within the text limit.
class TextCollector {
  public:
    void clear() { text_.clear(); }
    base::Result<void> append(std::string_view piece, const Limits& limits);
    const std::string& text() const { return text_; }
    std::string take() {
        std::string taken = std::move(text_);
        text_.clear();
        return taken;
    }

  private:
    std::string text_;
};

// Errors name the part and the line: "`xl/styles.xml` line 3, column 7: mismatched tag".
base::Result<void> read_xml_part(const ZipArchive& archive, std::string_view part, XmlHandler& handler,
                                 const Limits& limits);
base::Result<void> read_xml_text(std::string_view text, std::string_view part, XmlHandler& handler,
                                 const Limits& limits);

}  // namespace sheets
