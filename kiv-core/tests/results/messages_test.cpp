// The default message body, its cells, the status-line summary and the message file document.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kiv-core/src/dates/calendar.h"
#include "kiv-core/src/results/result_messages.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/values/date_values.h"
#include "kiv-core/src/values/group_thousands.h"

namespace kiv {
namespace {

using jinja::Value;

// Set before any test runs and dereferenced without a check, so the locale `en` has to be known.
const numbers::Locale en = *numbers::find_locale("en");

// row_count is given apart from the rows, so a set can stand for a result of which only a part was
// fetched.
MessageResultSet set_of(std::string name, std::vector<std::string> columns,
                        std::vector<std::vector<Value>> rows, std::uint64_t row_count) {
    return MessageResultSet{std::move(name), std::move(columns), std::move(rows), row_count};
}

TEST(ResultMessages, DefaultBodyPerRowCount) {
    std::vector<std::vector<Value>> top;
    // Only the first row has a fractional amount, which sets it apart from the nine whole numbers
    // shown after it.
    for (int i = 0; i < 25; ++i) top.push_back({Value("Smith"), i == 0 ? Value(1250.5) : Value(i)});
    std::vector<std::vector<Value>> hundred(100, std::vector<Value>{Value(1)});
    struct Case {
        std::vector<MessageResultSet> sets;
        std::string expected;
    };
    // At most ten rows are listed, and the rest is counted from row_count, not from the rows held:
    // 5000 - 10 = 4,990 although only 100 are there. A single row with one column becomes `name:
    // value`, without the set's name. A single row without columns gives an empty text, so only
    // the blank line between the sets remains.
    const Case cases[] = {
        {{set_of("orders", {"n"}, {}, 0), set_of("total", {"n"}, {{Value(1234)}}, 1)},
         "orders: no rows\n\nn: 1,234"},
        {{set_of("top", {"name", "amount"}, top, 25)},
         "**top**\n- Smith, 1,250.50\n- Smith, 1\n- Smith, 2\n- Smith, 3\n- Smith, 4\n- Smith, 5\n"
         "- Smith, 6\n- Smith, 7\n- Smith, 8\n- Smith, 9\n+ 15 more"},
        {{set_of("big", {"n"}, hundred, 5000)},
         "**big**\n- 1\n- 1\n- 1\n- 1\n- 1\n- 1\n- 1\n- 1\n- 1\n- 1\n+ 4,990 more"},
        // Rows that were never fetched count; all shown rows leave no count line.
        {{set_of("few", {"a", "b"}, {{Value(1), Value::none()}, {Value(true), Value("x")}}, 2)},
         "**few**\n- 1, \n- 1, x"},
        {{set_of("cut", {"a"}, {{Value(1)}}, 3)}, "**cut**\n- 1\n+ 2 more"},
        {{set_of("my_set", {"a_b"}, {{Value("x*y`z")}}, 1)}, "a\\_b: x\\*y\\`z"},
        {{set_of("my_set", {"x"}, {}, 0), set_of("none", {}, {{}}, 1)}, "my\\_set: no rows\n\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_result_message(c.sets, en), c.expected);
}

TEST(ResultMessages, CellTexts) {
    const dates::Calendar cal;
    struct Case {
        Value value;
        std::string expected;
    };
    // A whole float shows no decimals and any other gets two, so 2.0 is `2` and 1250.5 is
    // `1,250.50`. -0.004 rounds to zero and loses its sign. None and undefined both give an empty
    // text, and Markdown characters in strings are escaped.
    const Case cases[] = {
        {Value::none(), ""},
        {Value(), ""},
        {Value(true), "1"},
        {Value(false), "0"},
        {Value(-1234567), "-1,234,567"},
        {Value(2.0), "2"},
        {Value(1250.5), "1,250.50"},
        {Value(-0.004), "0.00"},
        // Integers keep every digit, past 64 bits too.
        {Value(9007199254740993), "9,007,199,254,740,993"},
        {Value(std::uint64_t{18446744073709551615u}), "18,446,744,073,709,551,615"},
        {Value(1e20), "100,000,000,000,000,000,000"},
        {Value(std::nan("")), "NaN"},
        {Value(-std::numeric_limits<double>::infinity()), "-inf"},
        {Value("a_b"), "a\\_b"},
        {date_value(19782, cal), "2024-02-29"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_message_cell(c.value, en), c.expected) << c.expected;
    // German swaps the two separators, so both must come from the locale passed in.
    EXPECT_EQ(format_message_cell(Value(1234.5), *numbers::find_locale("de")), "1.234,50");
}

TEST(ResultMessages, SummaryAndFileDocument) {
    // Registered before the summaries are made, since masking can only hide values the store
    // already knows. The value is distinctive because the store outlives this test.
    secret_store().register_literal_values({"hunter2-summary-secret"});
    EXPECT_EQ(message_summary("Daily", "x\ny", 100), "Daily \u2014 x \u00B7 y");
    EXPECT_EQ(message_summary("Daily", "**Sales** are [up](https://x)\n- one\r\n", 100),
              "Daily \u2014 Sales are up (https://x) \u00B7 - one");
    EXPECT_EQ(message_summary("Key hunter2-summary-secret", "token hunter2-summary-secret here", 100),
              "Key ***** \u2014 token ***** here");
    const std::string long_text(300, 'x');
    const std::string summary = message_summary("T", long_text, 100);
    // The limit covers the whole line: `T`, the dash and its two spaces take 4 characters and the
    // ellipsis 1, which leaves 95 of the 300 for text.
    EXPECT_EQ(summary, "T \u2014 " + std::string(95, 'x') + "\u2026");
    // Exactly the maximum is not cut; characters are counted, not bytes.
    EXPECT_EQ(message_summary("T", "\u00E9\u00E9", 6), "T \u2014 \u00E9\u00E9");
    // Three letters would make 7 characters against a limit of 6, so two of them give way to the
    // ellipsis.
    EXPECT_EQ(message_summary("T", "\u00E9\u00E9\u00E9", 6), "T \u2014 \u00E9\u2026");
    EXPECT_EQ(message_with_title("Daily", "body"), "# Daily\n\nbody\n");
    EXPECT_EQ(group_thousands(1240), "1,240");
    // The largest unsigned 64-bit number, which a signed type in between would turn negative.
    EXPECT_EQ(group_thousands(18446744073709551615u), "18,446,744,073,709,551,615");
    EXPECT_EQ(group_thousands(0), "0");
}

}  // namespace
}  // namespace kiv
