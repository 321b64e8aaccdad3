/*
 * Pins down how template values behave in plain C++, without compiling a template: their printed
 * text, equality, map keys, ordering and truth. Tables of cases drive the printing and the refused
 * orderings, and single expectations cover the rest. Two small Object types near the end show that
 * values backed by objects go through the same functions as built-in ones. Operations that can
 * fail return a result, so the failures are read from its error.
 */
#include "lib/jinja/value.h"

#include <gtest/gtest.h>

#include <limits>

#include "lib/jinja/object.h"

namespace jinja {
namespace {

// Suits values whose text can be had, since `value()` throws on an error; a test that expects
// failure calls text_of itself.
std::string text(const Value& v) { return text_of(v).value(); }

TEST(Value, PrintsInTheEnginesForms) {
    // Whole doubles keep their `.0`, which tells 1.0 from the integer 1. 0.0001 is written out but
    // 0.00001 takes an exponent, as does 1e16. Integers print every digit, even past 64 bits.
    struct Case {
        Value value;
        const char* expected;
    } cases[] = {
        {Value::none(), "none"},
        {Value(true), "true"},
        {Value(-42), "-42"},
        {Value(1.0), "1.0"},
        {Value(0.1 + 0.2), "0.30000000000000004"},
        {Value(1e20), "1e+20"},
        {Value(1e16), "1e+16"},
        {Value(123456789012345.0), "123456789012345.0"},
        {Value(0.0001), "0.0001"},
        {Value(0.00001), "1e-05"},
        {Value(-2.5), "-2.5"},
        {Value(-0.0), "-0.0"},
        {Value(9.9999e-5), "9.9999e-05"},
        {Value(0.000123), "0.000123"},
        {Value(0.05), "0.05"},
        {Value(123456.789), "123456.789"},
        {Value(1.0000005), "1.0000005"},
        {Value(1234567.000001), "1234567.000001"},
        {Value(1073741823.5), "1073741823.5"},
        {Value(1073741824.5), "1073741824.5"},
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(static_cast<Int>(1) << 63), "9223372036854775808"},
        {Value(List{1, "a\"b", Value::none()}), "[1, \"a\\\"b\", none]"},
        {Value(Map({{Value("a"), Value(1)}})), "{\"a\": 1}"},
        {Value(), ""},
        {Value(static_cast<Int>(1) << 100), "1267650600228229401496703205376"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.value), c.expected);
}

TEST(Value, EqualityCrossesNumbersAndBooleansButNotOtherKinds) {
    EXPECT_TRUE(equal(Value(1), Value(1.0)));
    EXPECT_FALSE(equal(Value(1), Value("1")));
    // A boolean is the integer 0 or 1, as in Python.
    EXPECT_TRUE(equal(Value(true), Value(1)));
    EXPECT_TRUE(equal(Value(0.0), Value(false)));
    EXPECT_FALSE(equal(Value(true), Value(2)));
    EXPECT_FALSE(equal(Value(false), Value::none()));
    // Lookup follows the same equality: an entry stored under 1 is found by true.
    Map keyed({{Value(1), Value("a")}});
    ASSERT_NE(keyed.find(Value(true)), nullptr);
    EXPECT_EQ(keyed.find(Value(true))->as_string(), "a");
    EXPECT_TRUE(equal(Value(List{1, 2}), Value(List{1, 2.0})));
    // The entries are the same in another order, which must not matter.
    EXPECT_TRUE(equal(Value(Map({{Value("a"), Value(1)}, {Value("b"), Value(2)}})),
                      Value(Map({{Value("b"), Value(2)}, {Value("a"), Value(1)}}))));
}

// Keys are compared in words from both ends: a difference at any byte of any length counts.
TEST(Value, KeysDifferAtAnyByte) {
    // Lengths from 0 to 20 take in the empty key, keys shorter than a machine word, and keys long
    // enough to need several.
    for (std::size_t n = 0; n <= 20; ++n) {
        std::string a(n, 'k');
        EXPECT_TRUE(same_key(a, std::string(n, 'k'))) << n;
        EXPECT_FALSE(same_key(a, std::string(n + 1, 'k'))) << n;
        for (std::size_t i = 0; i < n; ++i) {
            std::string b = a;
            b[i] = 'x';
            EXPECT_FALSE(same_key(a, b)) << n << " " << i;
        }
    }
}

TEST(Value, OnlyValuesOfOneKindOrder) {
    EXPECT_TRUE(order(Value(true), Value(2.5)).value() < 0);
    EXPECT_TRUE(order(Value("B"), Value("a")).value() < 0);
    // The first elements, 1 and 2, settle it, so "a" is not held against 3, which would be
    // refused. In the table below the first elements tie and the second pair is refused.
    EXPECT_TRUE(order(Value(List{1, "a"}), Value(List{2, 3})).value() < 0);
    // A list that is the beginning of another comes before it.
    EXPECT_TRUE(order(Value(List{1}), Value(List{1, 0})).value() < 0);
    struct Case {
        Value a, b;
        ErrorKind kind;
    } refused[] = {
        {Value(5), Value("10"), ErrorKind::invalid_operation},
        {Value::none(), Value(1), ErrorKind::invalid_operation},
        {Value(List{1, "a"}), Value(List{1, 2}), ErrorKind::invalid_operation},
        {Value(Map{}), Value(Map{}), ErrorKind::invalid_operation},
        {Value::undefined("'x' is undefined"), Value(1), ErrorKind::undefined_value},
    };
    for (const auto& c : refused) {
        auto r = order(c.a, c.b);
        ASSERT_FALSE(r.has_value()) << text(c.a) << " < " << text(c.b);
        EXPECT_EQ(r.error().kind, c.kind) << r.error().message();
    }
    EXPECT_EQ(order(Value(1), Value("a")).error().message(),
              "'<' not supported between instances of 'number' and 'string'");
}

struct Seq final : Object {
    ObjectKind repr() const override { return ObjectKind::sequence; }
    Enumeration enumerate() const override { return Enumeration::indexed(2); }
    std::optional<Value> get_value(const Value& key) const override {
        // Keys 0 and 1, the ones an enumeration of two indexes asks for, give 0 and 10.
        return key.is_integer() && key.as_integer() < 2 ? std::optional<Value>(Value(key.as_integer() * 10))
                                                        : std::nullopt;
    }
};

struct Plain final : Object {
    ObjectKind repr() const override { return ObjectKind::plain; }
    void debug_text(std::string& out) const override { out += "Plain"; }
};

TEST(Value, ObjectsTakeTheDefaultsOfTheirKind) {
    Value seq(std::shared_ptr<const Object>(std::make_shared<Seq>()));
    // A bare Object with no overrides acts as an empty map: it prints `{}` and is false.
    Value empty_map(std::shared_ptr<const Object>(std::make_shared<Object>()));
    Value plain(std::shared_ptr<const Object>(std::make_shared<Plain>()));
    EXPECT_EQ(text(seq), "[0, 10]");
    EXPECT_EQ(text(empty_map), "{}");
    EXPECT_EQ(text(plain), "Plain");
    // An object of sequence kind equals a plain list with the same items.
    EXPECT_TRUE(equal(seq, Value(List{0, 10})));
    EXPECT_FALSE(truth(empty_map).value());
    EXPECT_TRUE(truth(plain).value());
    EXPECT_EQ(seq.kind_name(), "sequence");
    EXPECT_EQ(plain.kind_name(), "plain object");
    // The two sides are separate instances, so this equality does not rest on sharing a pointer.
    EXPECT_TRUE(equal(plain, Value(std::shared_ptr<const Object>(std::make_shared<Plain>()))));
}

TEST(Value, ErrorValuesFailWhenUsed) {
    // Making the value succeeds; the error it carries comes out when its text or truth is asked
    // for.
    Value e = Value::error(Error{ErrorKind::undefined_value, "no such field", {}, 0, nullptr});
    EXPECT_FALSE(text_of(e).has_value());
    EXPECT_FALSE(truth(e).has_value());
    EXPECT_EQ(text_of(e).error().message(), "no such field");
}

}  // namespace
}  // namespace jinja
