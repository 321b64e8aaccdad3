#pragma once
// RFC 4180 text of Arrow record batches: fields separated by the delimiter, rows ended by CRLF,
// a field of any type quoted when it holds the delimiter, a double quote or a line break (quotes
// doubled). Nulls are empty fields and empty texts are `""`, so readers that tell them apart can.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "lib/arrow/array.h"
#include "lib/base/result.h"

namespace csv_plugin {

// Appends CSV text to a buffer and hands it to the file whenever it grows past a block.
class CsvWriter {
  public:
    CsvWriter(std::FILE* file, char delimiter);

    void header(const arrow::Schema& schema);
    void rows(const arrow::RecordBatch& batch);
    // The empty line between two result sets of one file.
    void blank_line();
    // Writes out what the buffer holds and flushes the file; also reports an earlier failed write.
    base::Result<void> flush();

  private:
    // One column of the batch being written, its buffers looked up once for all its rows.
    struct Column {
        enum class Kind { int64, float64, utf8, other } kind;
        const arrow::DataType* type;
        const arrow::ArrayData* array;
        const std::byte* validity;  // none when no entry is null
        const std::byte* values;    // the values, or a text column's offsets
        const char* text;
    };
    static Column column_of(const arrow::DataType& type, const arrow::ArrayData& array);
    void column_cell(const Column& column, int64_t row);
    void field(std::string_view text);
    void quote_plain_field(std::size_t start);
    void cell(const arrow::DataType& type, const arrow::ArrayData& array, int64_t row);
    void end_row();
    void spill();

    std::FILE* file_;
    char delimiter_;
    bool numbers_may_hold_delimiter_;
    bool needs_quote_[256] = {};
    std::string buffer_;
    std::vector<Column> columns_;
    int error_ = 0;  // of the first write that failed
};

}  // namespace csv_plugin
