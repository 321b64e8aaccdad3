/*
 * Reads CSV text with one cursor, `at_`, that only moves forward. `run` takes one record at a
 * time: `read_record` reads fields up to a line end, `read_field` handles a quoted part and the
 * plain text after it, and `append` enforces the size limit for both. The finished record goes to
 * the callback. A failure, the callback's included, ends the read at once, with earlier records
 * already delivered.
 */
#include "kiv-core/src/lookups/csv_reader.h"

#include "lib/base/size_text.h"

namespace kiv {
namespace {

bool ends_unquoted_field(char c) { return c == ',' || c == '\n' || c == '\r'; }

class CsvParser {
  public:
    CsvParser(std::string_view text, std::size_t max_field_bytes)
        : text_(text), max_field_(max_field_bytes) {}

    base::Result<void> run(const std::function<base::Result<void>(CsvRecord&)>& on_record) {
        std::size_t expected_fields = 0;
        while (at_ < text_.size()) {
            if (take_line_end()) continue;  // an empty line is no record
            // The position is noted before reading, since `fail` reports where the record starts,
            // even when a quoted field breaks off lines later.
            record_.index = index_;
            record_.line = line_;
            record_.byte = at_;
            if (auto read = read_record(); !read) return read;
            if (index_ == 0) {
                expected_fields = count_;
            } else if (count_ != expected_fields) {
                return fail("found record with " + std::to_string(count_) +
                            " fields, but the previous record has " + std::to_string(expected_fields) +
                            " fields");
            }
            // Cuts off entries beyond those just read, which a callback may have added to the
            // reused vector.
            record_.fields.resize(count_);
            if (auto handled = on_record(record_); !handled) return handled;
            ++index_;
        }
        return {};
    }

  private:
    std::unexpected<base::Error> fail(const std::string& what) const {
        return base::fail("CSV error: record " + std::to_string(record_.index) +
                          " (line: " + std::to_string(record_.line) +
                          ", byte: " + std::to_string(record_.byte) + "): " + what);
    }

    // CR, LF or CR LF at the cursor, taken as one line end.
    bool take_line_end() {
        if (at_ >= text_.size()) return false;
        if (text_[at_] == '\n') {
            ++at_;
        } else if (text_[at_] == '\r') {
            ++at_;
            if (at_ < text_.size() && text_[at_] == '\n') ++at_;
        } else {
            return false;
        }
        ++line_;
        return true;
    }

    // Reuses the previous record's strings. A callback may have moved them out or shortened the
    // vector, hence the `clear` and the size test. The reference holds only until the next call,
    // which may grow the vector.
    std::string& next_field() {
        if (count_ == record_.fields.size()) record_.fields.emplace_back();
        std::string& field = record_.fields[count_++];
        field.clear();
        return field;
    }

    base::Result<void> read_record() {
        count_ = 0;
        for (;;) {
            std::string& field = next_field();
            if (auto read = read_field(field); !read) return read;
            if (at_ >= text_.size() || take_line_end()) return {};
            // A successful `read_field` stops at a comma, a line end or the end of the text, so
            // only a comma is left here. For `a,` the loop then reads one more field, giving `a`
            // and an empty one.
            ++at_;  // the comma
        }
    }

    base::Result<void> read_field(std::string& field) {
        if (at_ < text_.size() && text_[at_] == '"') {
            if (auto quoted = read_quoted(field); !quoted) return quoted;
        }
        // Unquoted text, or what follows a closing quote, is kept as it stands.
        const std::size_t start = at_;
        // Past the limit by one byte is enough to refuse the field.
        const std::size_t stop = text_.size() - at_ > max_field_ ? at_ + max_field_ + 1 : text_.size();
        while (at_ < stop && !ends_unquoted_field(text_[at_])) ++at_;
        // For `"ab"cd` the quoted part gave `ab` and this adds `cd`, making `abcd`.
        return append(field, text_.substr(start, at_ - start));
    }

    base::Result<void> append(std::string& field, std::string_view piece) {
        // The limit covers the field as a whole, across its pieces; a doubled quote counts as one
        // byte.
        if (field.size() + piece.size() > max_field_)
            return fail("a field is longer than the limit of " + base::size_text(max_field_));
        field.append(piece);
        return {};
    }

    // Starts at the opening quote. `"a""b"` is read as `a`, a quote and `b`, giving `a"b`; commas
    // and line breaks between the quotes are copied like other text.
    base::Result<void> read_quoted(std::string& field) {
        ++at_;
        for (;;) {
            const std::size_t quote = text_.find('"', at_);
            if (quote == std::string_view::npos)
                return fail("a quoted field is not closed before the end of the file");
            const std::string_view piece = text_.substr(at_, quote - at_);
            count_lines(piece);
            if (auto appended = append(field, piece); !appended) return appended;
            at_ = quote + 1;
            if (at_ < text_.size() && text_[at_] == '"') {
                if (auto appended = append(field, "\""); !appended) return appended;
                ++at_;
                continue;
            }
            return {};
        }
    }

    void count_lines(std::string_view piece) {
        for (std::size_t i = 0; i < piece.size(); ++i) {
            // CR LF counts once, at its LF. A CR at the end of the piece counts by itself, because
            // the next byte in the text is a quote.
            if (piece[i] == '\n' || (piece[i] == '\r' && (i + 1 == piece.size() || piece[i + 1] != '\n')))
                ++line_;
        }
    }

    std::string_view text_;
    std::size_t max_field_;
    std::size_t at_ = 0;
    std::uint64_t line_ = 1;
    std::uint64_t index_ = 0;
    std::size_t count_ = 0;
    CsvRecord record_;
};

}  // namespace

base::Result<void> read_csv(std::string_view text, std::size_t max_field_bytes,
                            const std::function<base::Result<void>(CsvRecord&)>& on_record) {
    CsvParser parser(text, max_field_bytes);
    return parser.run(on_record);
}

}  // namespace kiv
