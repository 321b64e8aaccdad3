/*
 * Tests the reader and the field helpers together through one record, `Thing`, whose table mixes
 * helper-made fields with two written by hand. Texts pass through `read_thing` inside
 * `json::read_document`, so the check for trailing text is part of nearly every case. Successful
 * reads are compared field by field, and faults mostly by their full text, which pins down both
 * the wording and the position. The expected columns count bytes, so editing an input usually
 * means recounting its column.
 */
#include "lib/json/reader.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/json/fields.h"

namespace {

// The numbers and the flag have initial values because an optional member that doesn't come leaves
// its variable as it was.
struct Thing {
    std::string name;
    std::uint32_t count = 0;
    bool on = false;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    std::map<std::string, std::uint64_t> sizes;
};

// Fills `thing` as it goes, so after a fault it may hold some of the members.
json::Read<void> read_thing(json::Reader& reader, Thing& thing, json::OtherKeys other,
                            json::Sequence sequence = json::Sequence::refused) {
    // The order matters to the tests: it decides which missing field is named first, how the known
    // keys are listed, and which array element goes where. `name` and `sizes`, the first and the
    // last, are the required ones. The closures refer to the arguments and run before this
    // function returns.
    const json::Field fields[] = {
        json::required_field("name", thing.name),
        json::optional_field("count", thing.count),
        json::optional_field("on", thing.on),
        json::optional_field("note", thing.note),
        {"tags",
         [&](json::Reader& r) {
             return r.list([&](json::Reader& element) -> json::Read<void> {
                 auto tag = element.string();
                 if (!tag) return std::unexpected(tag.error());
                 // Called after the string was read, so the fault stands at the closing quotation
                 // mark of the empty tag.
                 if (tag->empty()) return element.fail("a tag can't be empty");
                 thing.tags.push_back(*tag);
                 return {};
             });
         }},
        {"sizes",
         [&](json::Reader& r) {
             return r.map([&](std::string key, json::Reader& value) -> json::Read<void> {
                 auto size = value.u64();
                 if (!size) return std::unexpected(size.error());
                 // Assignment through the index lets a repeated key overwrite the earlier size; an
                 // insert would keep the first.
                 thing.sizes[key] = *size;
                 return {};
             });
         },
         true},
    };
    return reader.record("struct Thing", fields, other, sequence);
}

// Gives the record only when the whole text was read, so a partly filled `Thing` doesn't reach a
// test.
json::Read<Thing> read_document(std::string_view text, json::OtherKeys other = json::OtherKeys::skip) {
    Thing thing;
    auto read = json::read_document(text, [&](json::Reader& r) { return read_thing(r, thing, other); });
    if (!read) return std::unexpected(read.error());
    return thing;
}

TEST(JsonReader, ReadsDeclaredFieldsAndSkipsEveryOtherMember) {
    // In the raw string the backslashes reach the JSON reader as they stand, while those in the
    // expected value below are C++ escapes. The skipped `other` members repeat a key at both
    // levels and give `name` a number, none of which may disturb the real `name`. The count and
    // the first size are the largest values of their types. The name covers each short escape, a
    // surrogate pair and an unescaped é.
    auto thing = read_document(R"( {
        "other": {"name": 1, "name": [true, null, -1.5e3, "\u00e9"]}, "other": 2,
        "name": "a\"b\\\/\b\f\n\r\t\u00e9\ud83d\ude00é",
        "count": 4294967295, "on": true, "note": null, "tags": ["x", "y"],
        "sizes": {"k": 18446744073709551615, "j": 0, "k": 7}
    } )");
    ASSERT_TRUE(thing) << thing.error().text();
    EXPECT_EQ(thing->name, "a\"b\\/\b\f\n\r\t\u00e9\U0001F600\u00e9");
    EXPECT_EQ(thing->count, 4294967295u);
    EXPECT_TRUE(thing->on);
    EXPECT_EQ(thing->note, std::nullopt);
    EXPECT_EQ(thing->tags, (std::vector<std::string>{"x", "y"}));
    // A map's key written twice is handed over twice: the later value stays.
    EXPECT_EQ(thing->sizes, (std::map<std::string, std::uint64_t>{{"j", 0}, {"k", 7}}));

    // A required member only has to come: an empty string and an empty object satisfy it. `note`
    // holds a string here, the other side of the null above.
    auto with_note = read_document(R"({"name": "", "note": "n", "sizes": {}})");
    ASSERT_TRUE(with_note) << with_note.error().text();
    EXPECT_EQ(with_note->note, "n");
}

TEST(JsonReader, EachFaultIsNamedWithWhereReadingStopped) {
    struct Case {
        const char* text;
        const char* fault;
    };
    // The column is that of the last byte consumed. `{"sizes": {}}` has 13 bytes and the missing
    // name shows only at the closing brace, hence column 13. A duplicate key is refused at its
    // colon, before its value, hence 21. A wrong scalar is read to its end, but a wrong array or
    // object only to its opening bracket. Text that breaks off reports the number of bytes on its
    // last line, which is 0 for the empty text.
    const Case cases[] = {
        // Records.
        {R"({"sizes": {}})", "missing field `name` at line 1 column 13"},
        {"{\"name\": \"a\",\n \"x\": 1\n}", "missing field `sizes` at line 3 column 1"},
        {"{}", "missing field `name` at line 1 column 2"},
        {R"({"name": "a", "name": "b", "sizes": {}})", "duplicate field `name` at line 1 column 21"},
        {R"({"name": "a", "note": null, "note": "x", "sizes": {}})",
         "duplicate field `note` at line 1 column 35"},
        {R"({"name": "a", "tags": ["x", ""], "sizes": {}})", "a tag can't be empty at line 1 column 30"},
        // Invalid types name what was found.
        {R"("thing")", "invalid type: string \"thing\", expected struct Thing at line 1 column 7"},
        {"[1]", "invalid type: sequence, expected struct Thing at line 1 column 1"},
        {R"({"name": null})", "invalid type: null, expected a string at line 1 column 13"},
        {R"({"name": 5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
        {R"({"name": -5})", "invalid type: integer `-5`, expected a string at line 1 column 11"},
        {R"({"name": 1.5})", "invalid type: floating point `1.5`, expected a string at line 1 column 12"},
        {R"({"name": 1e400})", "number out of range at line 1 column 14"},
        {R"({"name": false})", "invalid type: boolean `false`, expected a string at line 1 column 14"},
        {R"({"name": {"a": 1}})", "invalid type: map, expected a string at line 1 column 10"},
        {R"({"name": "a", "on": "yes", "sizes": {}})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 25"},
        {R"({"name": "a", "tags": {}, "sizes": {}})",
         "invalid type: map, expected a sequence at line 1 column 23"},
        {R"({"name": "a", "sizes": []})", "invalid type: sequence, expected a map at line 1 column 24"},
        {R"({"name": "a", "count": "1", "sizes": {}})",
         "invalid type: string \"1\", expected u32 at line 1 column 26"},
        {R"({"name": "a", "count": 1.0, "sizes": {}})",
         "invalid type: floating point `1`, expected u32 at line 1 column 26"},
        {R"({"name": "a", "count": 18446744073709551616, "sizes": {}})",
         "invalid type: floating point `1.8446744073709552e+19`, expected u32 at line 1 column 43"},
        // Numbers of the right kind out of the range are invalid values.
        {R"({"name": "a", "count": -1, "sizes": {}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 25"},
        {R"({"name": "a", "count": 4294967296, "sizes": {}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
        {R"({"name": "a", "sizes": {"k": -1}})",
         "invalid value: integer `-1`, expected u64 at line 1 column 31"},
        // The grammar.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {R"({"name": "a", "sizes": {}} x)", "trailing characters at line 1 column 28"},
        {R"({"name": "a", "sizes": {}}{})", "trailing characters at line 1 column 27"},
        {R"({"name": "a", "sizes": {},})", "trailing comma at line 1 column 27"},
        {R"({"name": "a", "tags": ["x",], "sizes": {}})", "trailing comma at line 1 column 28"},
        {R"({"name": "a" "sizes": {}})", "expected `,` or `}` at line 1 column 14"},
        {R"({"name": "a", "tags": ["x" "y"], "sizes": {}})", "expected `,` or `]` at line 1 column 28"},
        {R"({"name" "a"})", "expected `:` at line 1 column 9"},
        {R"({name: "a"})", "key must be a string at line 1 column 2"},
        {R"({"name": "a", // note
             "sizes": {}})",
         "key must be a string at line 1 column 15"},
        {R"({"name": 'a'})", "expected value at line 1 column 10"},
        {R"({"name": "a", "x": tru})", "expected value at line 1 column 23"},
        {R"({"name": "a", "x": 01})", "invalid number at line 1 column 20"},
        {R"({"name": "a", "x": 1.})", "invalid number at line 1 column 21"},
        {R"({"name": "a", "x": -})", "invalid number at line 1 column 21"},
        {R"({"name": "a", "x": +1})", "expected value at line 1 column 20"},
        {R"({"name": "a)", "EOF while parsing a string at line 1 column 11"},
        {R"({"name": "a\x"})", "invalid escape at line 1 column 13"},
        {R"({"name": "\u12G4"})", "invalid escape at line 1 column 15"},
        {R"({"name": "\ud83d"})", "lone leading surrogate in hex escape at line 1 column 16"},
        {R"({"name": "\ude00"})", "lone trailing surrogate in hex escape at line 1 column 16"},
        {"{\"name\": \"a\tb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
        {"{\"name\": \"\xff\"}", "invalid unicode code point at line 1 column 11"},
        {"{\"name\": \"\xc3\"}", "invalid unicode code point at line 1 column 11"},
        {R"({"name": "a", "sizes": {})", "EOF while parsing an object at line 1 column 25"},
        {R"({"name": "a", "tags": ["x")", "EOF while parsing a list at line 1 column 26"},
        {R"({"name": "a", "tags": [)", "EOF while parsing a list at line 1 column 23"},
    };
    for (const Case& c : cases) {
        auto thing = read_document(c.text);
        // Must stop the test on a success, because `error` may be called only on a failed result.
        ASSERT_FALSE(thing) << c.text;
        EXPECT_EQ(thing.error().text(), c.fault) << c.text;
    }
}

TEST(JsonReader, ARecordMayRefuseKeysItDoesNotDeclare) {
    // The fault stands at the colon after `colour`, column 23, because the value of a refused key
    // isn't read.
    auto refused = read_document(R"({"name": "a", "colour": 1, "sizes": {}})", json::OtherKeys::refuse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().text(),
        "unknown field `colour`, expected one of `name`, `count`, `on`, `note`, `tags`, `sizes` at line 1 "
        "column 23");
}

TEST(JsonReader, ARecordMayBeWrittenAsTheArrayOfItsValues) {
    // The helper above has no parameter for the array form, so this one passes `sequence` through
    // to `read_thing`.
    auto read = [](std::string_view text, json::Sequence sequence) -> json::Read<Thing> {
        Thing thing;
        auto done = json::read_document(
            text, [&](json::Reader& r) { return read_thing(r, thing, json::OtherKeys::skip, sequence); });
        if (!done) return std::unexpected(done.error());
        return thing;
    };
    // The values stand in table order without keys, so an optional field in the middle can't be
    // left out; the null fills the place of `note`.
    auto whole = read(R"(["a", 2, true, null, ["x"], {"k": 1}])", json::Sequence::accepted);
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_EQ(whole->name, "a");
    EXPECT_EQ(whole->count, 2u);
    EXPECT_EQ(whole->tags, std::vector<std::string>{"x"});
    EXPECT_EQ(whole->sizes.at("k"), 1u);

    // The array with two elements is too short because `sizes`, the sixth field, is required; that
    // shows at the closing bracket, column 8. The seventh element is refused before it is read, so
    // the column is 29, the space in front of it. A wrong type in an element is reported at once,
    // before the length is judged.
    const std::pair<std::string, std::string> faults[] = {
        {R"(["a", 2])", "invalid length 2, expected struct Thing with 6 elements at line 1 column 8"},
        {R"(["a", 2, true, null, [], {}, 7])",
         "invalid length 7, expected struct Thing with 6 elements at line 1 column 29"},
        {R"(["a", "2"])", "invalid type: string \"2\", expected u32 at line 1 column 9"},
    };
    for (const auto& [text, fault] : faults) {
        auto refused = read(text, json::Sequence::accepted);
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.error().text(), fault);
    }
    // With the array form refused, the bracket is an ordinary type fault at column 1, and the
    // elements aren't looked at.
    auto by_default = read(R"(["a"])", json::Sequence::refused);
    ASSERT_FALSE(by_default);
    EXPECT_EQ(by_default.error().text(), "invalid type: sequence, expected struct Thing at line 1 column 1");
}

TEST(JsonReader, NestingIsBounded) {
    // `x` isn't declared, so the brackets are read by `skip`, which shows that the limit also
    // holds for values nobody asked for.
    const auto nested = [](int depth) {
        return "{\"name\": \"a\", \"sizes\": {}, \"x\": " + std::string(depth, '[') +
               std::string(depth, ']') + "}";
    };
    // The object takes one level and the arrays 127, which makes exactly 128. One more array below
    // goes over the limit.
    EXPECT_TRUE(read_document(nested(127)));
    auto deep = read_document(nested(128));
    ASSERT_FALSE(deep);
    // Compares the description alone, as the column would depend on the length of the text before
    // the brackets.
    EXPECT_EQ(deep.error().description, "recursion limit exceeded");
    // Unbounded nesting would exhaust the stack long before the text ends.
    EXPECT_FALSE(read_document(nested(100000)));
}

}  // namespace
