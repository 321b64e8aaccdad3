#include "lib/sheets/biff_strings.h"

#include <algorithm>

#include "lib/base/little_endian.h"
#include "lib/text/utf8.h"

namespace sheets {
namespace {

constexpr std::uint8_t wide_characters = 0x01;
constexpr std::uint8_t has_phonetic_text = 0x04;
constexpr std::uint8_t has_rich_runs = 0x08;
constexpr std::size_t rich_run_bytes = 4;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

bool RecordBytes::have_byte() {
    while (segment_ < segments_.size() && at_ == segments_[segment_].size()) {
        ++segment_;
        at_ = 0;
    }
    return segment_ < segments_.size();
}

std::size_t RecordBytes::size() const {
    std::size_t total = 0;
    for (const std::string_view segment : segments_) total += segment.size();
    return total;
}

std::optional<std::uint8_t> RecordBytes::u8() {
    if (!have_byte()) return std::nullopt;
    return static_cast<std::uint8_t>(segments_[segment_][at_++]);
}

std::optional<std::uint16_t> RecordBytes::u16() {
    const auto low = u8();
    const auto high = u8();
    if (!low || !high) return std::nullopt;
    return static_cast<std::uint16_t>(*low | *high << 8);
}

std::optional<std::uint32_t> RecordBytes::u32() {
    const auto low = u16();
    const auto high = u16();
    if (!low || !high) return std::nullopt;
    return static_cast<std::uint32_t>(*low) | static_cast<std::uint32_t>(*high) << 16;
}

bool RecordBytes::skip(std::uint64_t count) {
    while (count > 0) {
        if (!have_byte()) return false;
        const std::size_t step = std::min<std::uint64_t>(count, segments_[segment_].size() - at_);
        at_ += step;
        count -= step;
    }
    return true;
}

bool RecordBytes::characters(std::size_t count, bool wide, std::u16string& out) {
    out.reserve(out.size() + count);
    for (std::size_t got = 0; got < count;) {
        if (segment_ >= segments_.size()) return false;
        std::string_view data = segments_[segment_];
        if (at_ == data.size()) {
            // The characters go on in the next segment, after its flags.
            if (++segment_ >= segments_.size() || segments_[segment_].empty()) return false;
            wide = (static_cast<std::uint8_t>(segments_[segment_][0]) & wide_characters) != 0;
            at_ = 1;
            continue;
        }
        const std::size_t width = wide ? 2 : 1;
        const std::size_t here = std::min(count - got, (data.size() - at_) / width);
        if (here == 0) return false;  // a character cut in two by the segment's end
        for (std::size_t i = 0; i < here; ++i, at_ += width)
            out.push_back(wide ? static_cast<char16_t>(base::u16_at(data, at_))
                               : static_cast<char16_t>(static_cast<unsigned char>(data[at_])));
        got += here;
    }
    return true;
}

base::Result<std::string> read_biff_string(RecordBytes& bytes, BiffStringForm form, const BiffRecord& record,
                                           const Limits& limits) {
    const auto ends_early = [&] {
        return damaged_record(record, "a string runs past the end of the record");
    };
    std::optional<std::uint16_t> count;
    if (form == BiffStringForm::short_count) {
        const auto short_count = bytes.u8();
        if (short_count) count = *short_count;
    } else {
        count = bytes.u16();
    }
    const auto flags = bytes.u8();
    if (!count || !flags) return ends_early();
    std::uint16_t runs = 0;
    std::uint32_t phonetic_bytes = 0;
    if (form == BiffStringForm::rich && (*flags & has_rich_runs) != 0) {
        const auto value = bytes.u16();
        if (!value) return ends_early();
        runs = *value;
    }
    if (form == BiffStringForm::rich && (*flags & has_phonetic_text) != 0) {
        const auto value = bytes.u32();
        if (!value) return ends_early();
        phonetic_bytes = *value;
    }
    std::u16string units;
    if (!bytes.characters(*count, (*flags & wide_characters) != 0, units)) return ends_early();
    if (!bytes.skip(std::uint64_t{runs} * rich_run_bytes + phonetic_bytes)) return ends_early();
    std::string text = utf8_from_utf16(units);
    if (text.size() > limits.max_text_bytes) return text_too_long(limits);
    return text;
}

std::string utf8_from_utf16(std::u16string_view units) {
    std::string text;
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
            text::append_utf8(text, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            text::append_utf8(text, 0xFFFD);
        } else {
            text::append_utf8(text, unit);
        }
    }
    return text;
}

}  // namespace sheets
