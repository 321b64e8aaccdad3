#pragma once
// A strict reader of JSON text straight into the caller's records, field by field, with no tree
// in between. Only the JSON grammar is accepted: no comments, no trailing commas, nothing but
// white space after the value, strings of valid UTF-8, and at most 128 levels of nesting (the
// text may come from anywhere).
//
// Every fault names where reading stopped: "missing field `x`", "duplicate field `x`", "unknown
// field `x`, expected one of `a`, `b`", "invalid type: <found>, expected <wanted>" and "invalid
// value: <found>, expected <wanted>" (as lib/base/mismatch.h words them), or a fault of the
// grammar, each followed by " at line L column C". A found value is named as integer `5`,
// floating point `1.5`, string "x", boolean `true`, null, sequence or map.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace json {

// Lines count from 1; the column is the byte of the line that was read last (0 before the first).
struct Position {
    std::size_t line = 1;
    std::size_t column = 0;

    bool operator==(const Position&) const = default;
};

struct Fault {
    std::string description;
    Position position;

    // "{description} at line {line} column {column}"
    std::string text() const;

    bool operator==(const Fault&) const = default;
};

template <typename T>
using Read = std::expected<T, Fault>;

class Reader;

// Reads one value at the reader's place.
using ValueReader = std::function<Read<void>(Reader&)>;

// One member of a record: the reader of its value, and whether the record needs it.
struct Field {
    std::string_view key;
    ValueReader read;
    bool required = false;
};

// What a record does with a member that it declares no field for.
enum class OtherKeys : std::uint8_t { skip, refuse };

// Whether a record may also be written as an array of its members' values in table order, as
// serde reads a struct from a sequence.
enum class Sequence : std::uint8_t { refused, accepted };

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Scalars; anything else is an invalid type. A number out of the range is an invalid value.
    Read<std::string> string();
    Read<bool> boolean();
    Read<std::uint32_t> u32();
    Read<std::uint64_t> u64();

    // True, after reading it, when the next value is null; false, reading nothing, otherwise.
    bool null();

    // Any one value, checked and dropped.
    Read<void> skip();

    // An array, each element read by `element` in order.
    Read<void> list(const ValueReader& element);

    // An object whose keys are data: `entry` reads the value of each key in document order;
    // a key written twice is handed over twice.
    Read<void> map(const std::function<Read<void>(std::string key, Reader&)>& entry);

    // An object read as a record: each member goes to the field of its key; a declared key
    // written twice is refused; the other keys are skipped whatever their value, or refused.
    // When the object closes, the first required field (in table order) that never came is
    // missing. `expected` names the record in a type fault, such as "struct Index". Written as
    // an array (where accepted), its elements go to the fields in order; fewer elements than
    // the required fields, or more than all fields, are an invalid length.
    Read<void> record(std::string_view expected, std::span<const Field> fields,
                      OtherKeys other = OtherKeys::skip, Sequence sequence = Sequence::refused);

    // Only white space may follow the value.
    Read<void> end();

    // A fault of the caller's own (a word it doesn't know, a text of the wrong form) about the
    // value just read, at the current position.
    std::unexpected<Fault> fail(std::string description) const;
    Position position() const;

  private:
    struct Number {
        std::string_view text;
        bool integral = false;
        bool negative = false;
    };

    int peek();
    Read<char> next_value_start();
    Read<Number> number();
    Read<std::string> string_body();
    Read<void> literal(std::string_view word);
    Read<void> escape(std::string& out);
    Read<std::uint32_t> hex4();
    Read<std::string> describe_next();
    Read<std::string> describe_number(const Number& number) const;
    std::unexpected<Fault> mismatch(std::string_view expected);
    Read<std::uint64_t> unsigned_number(std::uint64_t max, std::string_view expected);
    Read<void> enter();
    Read<void> object_entries(const std::function<Read<void>(std::string key)>& entry);
    Read<void> record_elements(std::string_view expected, std::span<const Field> fields);
    Read<bool> after_item(char close);
    void advance(std::size_t count = 1) { at_ += count; }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    unsigned depth_ = 0;
};

// The whole text as one value read by `read`, with nothing but white space after it.
Read<void> read_document(std::string_view text, const ValueReader& read);

}  // namespace json
