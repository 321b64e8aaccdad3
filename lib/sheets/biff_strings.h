#pragma once
// The strings of BIFF8 records, read from the bytes of a record and of the CONTINUE records
// after it with every count checked against what remains. Characters are stored one byte each
// (the low bytes of UTF-16, that is Latin-1) or two (UTF-16); the result is UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/sheets/biff_records.h"
#include "lib/sheets/limits.h"

namespace sheets {

// The bytes of a record and its CONTINUE records, read in order. A read that would run past
// the last of them gives nothing.
class RecordBytes {
  public:
    explicit RecordBytes(std::vector<std::string_view> segments) : segments_(std::move(segments)) {}

    bool at_end() { return !have_byte(); }
    std::size_t size() const;  // of all the segments together
    std::optional<std::uint8_t> u8();
    std::optional<std::uint16_t> u16();
    std::optional<std::uint32_t> u32();
    bool skip(std::uint64_t count);
    // `count` characters, one byte each or two (`wide`). Where they cross into the next
    // segment, it starts with a byte of flags that gives the width of the rest.
    bool characters(std::size_t count, bool wide, std::u16string& out);

  private:
    // Moves past used-up segments; false when none is left.
    bool have_byte();

    std::vector<std::string_view> segments_;
    std::size_t segment_ = 0;
    std::size_t at_ = 0;
};

enum class BiffStringForm : std::uint8_t {
    short_count,  // an 8-bit count of characters, flags, the characters (sheet names)
    plain,        // a 16-bit count, flags, the characters (cells, formats, formula results)
    rich,         // as plain, with rich-text runs and phonetic text after it (shared strings)
};

// The next string of the record as UTF-8; fails when it runs past the record's end or the
// text limit.
base::Result<std::string> read_biff_string(RecordBytes& bytes, BiffStringForm form, const BiffRecord& record,
                                           const Limits& limits);

// Surrogate pairs joined; a lone surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view units);

}  // namespace sheets
