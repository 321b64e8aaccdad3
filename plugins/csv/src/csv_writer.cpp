/*
 * Turns Arrow record batches into CSV text in a memory buffer that goes to a C stream in blocks.
 * Rows are built cell by cell: Int64, Float64 and Utf8 columns are decoded from their raw buffers,
 * other types through the Arrow access functions. Numbers and booleans are appended first and
 * quoted afterwards if need be, while texts are scanned before they are appended. A failed write
 * does not stop the rows; it is kept in `error_` until `flush`, which has to be called after the
 * last row to write the rest and learn of failures. The stream stays open for the caller to close.
 */
#include "plugins/csv/src/csv_writer.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "lib/arrow/access.h"

namespace csv_plugin {

namespace {

constexpr std::size_t block_size = 1 << 20;

// Floats in their shortest exact form; a whole number keeps ".0" so it still reads as a float.
template <typename F>
void append_float(std::string& out, F value) {
    // `to_chars` may add a sign or other detail to a NaN, so NaN and the infinities get fixed
    // spellings, which also keeps ".0" from being added to them.
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // The longest shortest-form double has 24 characters, as in -1.7976931348623157e+308, so
    // `to_chars` can't run out of room and its error code needs no check.
    char digits[32];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
    // A loop, not find_first_of: that looks for each of the few digits with a call of its own.
    bool whole = true;
    for (const char* at = digits; at != end && whole; ++at) whole = *at != '.' && *at != 'e';
    // 3.0 comes out of `to_chars` as "3" and becomes "3.0"; 1e+20 has an "e" and stays as it is.
    if (whole) out += ".0";
}

// The longest 64-bit integers take 20 characters, sign included, so 24 are enough for every type
// passed here.
template <typename I>
void append_integer(std::string& out, I value) {
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Every character that the texts of numbers and booleans hold; with one of them as the
// delimiter, those fields are quoted like texts.
constexpr std::string_view number_characters = "0123456789+-.aefilnrstu";

bool is_text(arrow::TypeId id) {
    return id == arrow::TypeId::Utf8 || id == arrow::TypeId::LargeUtf8 || id == arrow::TypeId::Utf8View;
}

}  // namespace

CsvWriter::CsvWriter(std::FILE* file, char delimiter)
    : file_(file),
      delimiter_(delimiter),
      numbers_may_hold_delimiter_(number_characters.find(delimiter) != std::string_view::npos) {
    // The table is indexed by byte value, hence the casts: a negative `char` would index before
    // its start.
    needs_quote_[static_cast<unsigned char>(delimiter)] = true;
    needs_quote_[static_cast<unsigned char>('"')] = true;
    needs_quote_[static_cast<unsigned char>('\r')] = true;
    needs_quote_[static_cast<unsigned char>('\n')] = true;
    // Spilling is checked at the end of a row, so the buffer passes the block size by part of a
    // row. The extra 4096 bytes take that overhang without a reallocation; longer rows make the
    // buffer grow.
    buffer_.reserve(block_size + 4096);
}

void CsvWriter::header(const arrow::Schema& schema) {
    for (std::size_t i = 0; i < schema.fields.size(); ++i) {
        if (i > 0) buffer_ += delimiter_;
        field(schema.fields[i].name);
    }
    end_row();
}

// The result points into `type` and `array` and owns nothing, so it must not outlive the batch.
// For kind `other` the buffer pointers stay null and `column_cell` must not touch them.
CsvWriter::Column CsvWriter::column_of(const arrow::DataType& type, const arrow::ArrayData& array) {
    using arrow::TypeId;
    Column column{Column::Kind::other, &type, &array, nullptr, nullptr, nullptr};
    if (type.id != TypeId::Int64 && type.id != TypeId::Float64 && type.id != TypeId::Utf8) return column;
    column.kind = type.id == TypeId::Int64     ? Column::Kind::int64
                  : type.id == TypeId::Float64 ? Column::Kind::float64
                                               : Column::Kind::utf8;
    // An empty validity buffer means that no entry is null; the null pointer then lets
    // `column_cell` skip the bit test.
    if (!array.buffers[0].empty()) column.validity = array.buffers[0].data();
    column.values = array.buffers[1].data();
    if (column.kind == Column::Kind::utf8) column.text = array.buffers[2].as<char>();
    return column;
}

void CsvWriter::rows(const arrow::RecordBatch& batch) {
    const auto& fields = batch.schema->fields;
    // The columns of the previous batch point into memory that may be gone, so they are rebuilt
    // for each batch.
    columns_.clear();
    for (std::size_t c = 0; c < fields.size(); ++c)
        columns_.push_back(column_of(fields[c].type, batch.columns[c]));
    for (int64_t row = 0; row < batch.num_rows; ++row) {
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            if (c > 0) buffer_ += delimiter_;
            column_cell(columns_[c], row);
        }
        end_row();
    }
}

// The three types of most results straight from their buffers, the others through `cell`.
void CsvWriter::column_cell(const Column& column, int64_t row) {
    if (column.kind == Column::Kind::other) return cell(*column.type, *column.array, row);
    // A null adds nothing, which leaves an empty field between the delimiters; an empty text gets
    // `""` from `field` instead.
    if (column.validity && !arrow::bit_is_set(column.validity, row)) return;
    const std::size_t start = buffer_.size();
    switch (column.kind) {
        case Column::Kind::int64: {
            std::int64_t value;
            // Copying the bytes avoids reading an `int64_t` through a `std::byte` pointer, which
            // would need the right alignment and type.
            std::memcpy(&value, column.values + row * 8, 8);
            append_integer(buffer_, value);
            return quote_plain_field(start);
        }
        case Column::Kind::float64: {
            double value;
            std::memcpy(&value, column.values + row * 8, 8);
            append_float(buffer_, value);
            return quote_plain_field(start);
        }
        default: {
            // Text offsets have one entry more than there are rows, and row r spans from entry r
            // to entry r + 1. For the texts "x" and "" the offsets are 0, 1, 1, so row 1 has the
            // bounds 1 and 1 and is empty.
            std::int32_t bounds[2];
            std::memcpy(bounds, column.values + row * 4, 8);
            return field(
                std::string_view(column.text + bounds[0], static_cast<std::size_t>(bounds[1] - bounds[0])));
        }
    }
}

void CsvWriter::blank_line() { end_row(); }

// A number or boolean needs no quotes of its own, unless the delimiter is among its characters.
void CsvWriter::quote_plain_field(std::size_t start) {
    // The search begins at this field's first character, as earlier delimiters in the buffer
    // separate other fields. With "." as the delimiter 1.5 is quoted and 12 is not. No double
    // quote can occur in these texts, so nothing needs doubling.
    if (!numbers_may_hold_delimiter_ || buffer_.find(delimiter_, start) == std::string::npos) return;
    buffer_.insert(start, 1, '"');
    buffer_ += '"';
}

void CsvWriter::field(std::string_view text) {
    if (text.empty()) {
        buffer_ += "\"\"";
        return;
    }
    bool quote = false;
    for (char c : text) {
        if (needs_quote_[static_cast<unsigned char>(c)]) {
            quote = true;
            break;
        }
    }
    if (!quote) {
        buffer_ += text;
        return;
    }
    buffer_ += '"';
    // Copies up to and including each double quote and then adds a second one: a"b gives a"" in
    // the first round, then b, and ends up as "a""b" with the outer quotes.
    for (std::size_t start = 0;;) {
        std::size_t at = text.find('"', start);
        if (at == std::string_view::npos) {
            buffer_ += text.substr(start);
            break;
        }
        buffer_ += text.substr(start, at + 1 - start);
        buffer_ += '"';
        start = at + 1;
    }
    buffer_ += '"';
}

void CsvWriter::cell(const arrow::DataType& type, const arrow::ArrayData& array, int64_t row) {
    using arrow::TypeId;
    if (arrow::is_null(type, array, row)) return;
    const std::size_t start = buffer_.size();
    switch (type.id) {
        case TypeId::Boolean:
            buffer_ += arrow::bool_value(array, row) ? "true" : "false";
            return quote_plain_field(start);
        case TypeId::Int8:
        case TypeId::Int16:
        case TypeId::Int32:
        case TypeId::Int64:
            append_integer(buffer_, arrow::int_value(type, array, row));
            return quote_plain_field(start);
        case TypeId::UInt8:
        case TypeId::UInt16:
        case TypeId::UInt32:
        case TypeId::UInt64:
            append_integer(buffer_, arrow::uint_value(type, array, row));
            return quote_plain_field(start);
        case TypeId::Float32:
            // The cast back to `float` matters for the digits: 0.1f prints as 0.1, but as a double
            // it would print as 0.10000000149011612.
            append_float(buffer_, static_cast<float>(arrow::float_value(type, array, row)));
            return quote_plain_field(start);
        case TypeId::Float64:
            append_float(buffer_, arrow::float_value(type, array, row));
            return quote_plain_field(start);
        default:
            break;
    }
    if (is_text(type.id)) {
        field(arrow::bytes_value(type, array, row));
        return;
    }
    // Every other type as the Arrow library displays it; a type without display stays empty.
    if (auto text = arrow::display_value(type, array, row)) field(*text);
}

void CsvWriter::end_row() {
    buffer_ += "\r\n";
    if (buffer_.size() >= block_size) spill();
}

void CsvWriter::spill() {
    // After a failure nothing more is written, yet the buffer is still cleared, so the remaining
    // rows don't pile up in memory.
    if (error_ == 0 && !buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
        error_ = errno ? errno : EIO;
    buffer_.clear();
}

base::Result<void> CsvWriter::flush() {
    spill();
    if (error_ == 0 && std::fflush(file_) != 0) error_ = errno ? errno : EIO;
    // `error_` is not reset, so a further call reports the same failure again.
    if (error_ != 0) return base::fail(std::strerror(error_));
    return {};
}

}  // namespace csv_plugin
