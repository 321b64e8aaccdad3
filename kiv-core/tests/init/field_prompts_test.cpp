/*
 * Runs `prompt_connection_fields` against scripted input and compares both the answers it returns
 * and the text it writes. `field` and `with` build the field descriptions inline, and `shown`
 * turns a result or its error into one string, so accepted and refused input are checked with the
 * same comparison. Each test scripts a fixed number of input lines, so an answer that is refused
 * makes the question come up again and run into the end of input. What happens then depends on the
 * field: a default is taken, otherwise the whole prompt fails.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kiv-core/src/init/field_prompts.h"
#include "lib/term/tests/scripted_streams.h"

namespace kiv {
namespace {

using term::testing::ScriptedStreams;

// Sets nothing but the name, so each test states just the properties it depends on and the rest
// keep the defaults of `ConnectionField`.
ConnectionField field(std::string name) {
    ConnectionField field;
    field.name = std::move(name);
    return field;
}

// Takes the field by value and returns the changed copy, so a field can be adjusted inside the
// initializer of a const list.
ConnectionField with(ConnectionField base, auto change) {
    change(base);
    return base;
}

// The answers as "name=text" or "name=#number", joined by ", ".
std::string shown(const base::Result<FieldAnswers>& answers) {
    // A failure becomes text too, and it can't be mistaken for an empty set of answers, which
    // gives an empty string.
    if (!answers) return "error: " + answers.error().message;
    std::string text;
    for (const FieldAnswer& answer : answers->entries()) {
        if (!text.empty()) text += ", ";
        // The `#` keeps the number 5432 apart from the text "5432", which would otherwise print
        // the same.
        if (const auto* value = std::get_if<std::string>(&answer.value))
            text += answer.name + "=" + *value;
        else
            text += answer.name + "=#" + std::to_string(std::get<std::int64_t>(answer.value));
    }
    return text;
}

// `hidden` is manual, so it is neither asked nor answered. `comment` is optional without a
// default, so its blank line leaves it out of the answers.
TEST(FieldPrompts, WritesEachFieldOnceAndItsPromptAgainAfterANote) {
    const std::vector<ConnectionField> fields = {
        with(field("host"), [](auto& f) { f.required = true, f.description = "Server name"; }),
        with(field("hidden"), [](auto& f) { f.manual = true; }),
        with(field("mode"),
             [](auto& f) {
                 f.choices = {"read", "write"}, f.default_ = "read";
             }),
        with(field("port"), [](auto& f) { f.kind = ConnectionFieldKind::integer, f.default_ = 5432; }),
        with(field("password"), [](auto& f) { f.secret = true, f.required = true, f.default_ = "ignored"; }),
        with(field("sslmode"), [](auto& f) { f.default_ = false; }),
        with(field("comment"), [](auto&) {}),
    };
    // One line for each prompt: blank is refused for `host`, then db.local is taken; Read is
    // refused for its capital, then write is taken; "12 3" is refused, then +0042 becomes 42. The
    // last three blanks take the `password` template, the `sslmode` default as the text false, and
    // nothing for `comment`.
    ScriptedStreams scripted("\ndb.local\nRead\nwrite\n12 3\n+0042\n\n\n\n");
    EXPECT_EQ(
        shown(prompt_connection_fields(scripted.streams(), "warehouse", fields, std::nullopt)),
        "host=db.local, mode=write, port=#42, password={{ env_var('WAREHOUSE_PASSWORD') }}, sslmode=false");
    // The typed lines are not part of the written text, so the next note or field name follows ">
    // " directly. The secret shows its environment variable template and not its declared default
    // "ignored".
    EXPECT_EQ(scripted.written(),
              "  host (required)\n"
              "    Server name\n"
              "    > "
              "    `host` is required.\n"
              "    > "
              "  mode\n"
              "    One of: read, write\n"
              "    [read] > "
              "    `mode` must be one of read, write.\n"
              "    [read] > "
              "  port\n"
              "    [5432] > "
              "    `port` must be a whole number.\n"
              "    [5432] > "
              "  password (required)\n"
              "    [{{ env_var('WAREHOUSE_PASSWORD') }}] > "
              "  sslmode\n"
              "    [false] > "
              "  comment\n"
              "    > ");
}

// The accepted numbers reach exactly to both ends of a signed 64-bit integer, and one step beyond
// either end is refused. Leading zeros are decimal, so 007 is 7. A template is stored as text,
// without the `#`, while single braces don't make a template.
TEST(FieldPrompts, WholeNumbersAndTemplatesOfAnIntegerField) {
    struct Case {
        std::string answer;
        std::string stored;  // empty: refused
    };
    const Case cases[] = {
        {"+5", "port=#5"},
        {"-3", "port=#-3"},
        {"007", "port=#7"},
        {"9223372036854775807", "port=#9223372036854775807"},
        {"-9223372036854775808", "port=#-9223372036854775808"},
        {"{{ var('port') }}", "port={{ var('port') }}"},
        {"9223372036854775808", ""},
        {"-9223372036854775809", ""},
        {"1 2", ""},
        {"1e3", ""},
        {"1.5", ""},
        {"-", ""},
        {"+", ""},
        {"0x10", ""},
        {"{ var }", ""},
    };
    const std::vector<ConnectionField> fields = {
        with(field("port"), [](auto& f) { f.kind = ConnectionFieldKind::integer; })};
    for (const Case& c : cases) {
        ScriptedStreams scripted(c.answer + "\n");
        const std::string result =
            shown(prompt_connection_fields(scripted.streams(), "w", fields, std::nullopt));
        // The field has no default, so after a refusal the second prompt finds no input and fails.
        // The end-of-input error alone would not prove a refusal, so the note is looked for as
        // well.
        if (c.stored.empty()) {
            EXPECT_EQ(result, "error: input ended before setup finished") << c.answer;
            EXPECT_NE(scripted.written().find("`port` must be a whole number."), std::string::npos)
                << c.answer;
        } else {
            EXPECT_EQ(result, c.stored) << c.answer;
        }
    }
}

// WRITE differs from a choice by case alone and is still refused, which shows as the end-of-input
// error because no second line follows. A template passes although it is not in the list.
TEST(FieldPrompts, ChoicesAreExactUnlessTheAnswerIsATemplate) {
    const std::vector<ConnectionField> fields = {with(field("mode"), [](auto& f) {
        f.choices = {"read", "write"};
    })};
    for (const auto& [answer, stored] : std::vector<std::pair<std::string, std::string>>{
             {"write", "mode=write"},
             {"{{ var('mode') }}", "mode={{ var('mode') }}"},
             {"WRITE", "error: input ended before setup finished"}}) {
        ScriptedStreams scripted(answer + "\n");
        EXPECT_EQ(shown(prompt_connection_fields(scripted.streams(), "w", fields, std::nullopt)), stored)
            << answer;
    }
}

// A blank line and the end of input are different things here. An optional field without a default
// accepts a blank but fails at the end of input, while a declared default or a secret's template
// is taken in both situations.
TEST(FieldPrompts, DefaultsBlanksAndEndOfInput) {
    struct Case {
        std::string name;
        ConnectionField field;
        std::string input;
        // Empty means that the prompt succeeded and stored no answer.
        std::string stored;
    };
    // The kind of the field, not the type of its default, decides how a default is stored: 5432
    // gives text for a string field and a number for an integer field. A list is stored as compact
    // JSON text. Blanks around a typed secret are dropped. The variable name joins profile and
    // field, so `my-db.prod` and `api key` give MY_DB_PROD_API_KEY.
    const Case cases[] = {
        {"optional blank is left out", field("comment"), "\n", ""},
        {"optional at end of input", field("comment"), "", "error: input ended before setup finished"},
        {"required with a default takes it",
         with(field("db"), [](auto& f) { f.required = true, f.default_ = "main"; }), "\n", "db=main"},
        {"required at end of input", with(field("db"), [](auto& f) { f.required = true; }), "\n\n",
         "error: input ended before setup finished"},
        {"a declared default at end of input", with(field("db"), [](auto& f) { f.default_ = "main"; }), "",
         "db=main"},
        {"an empty declared default of an optional field",
         with(field("db"), [](auto& f) { f.default_ = ""; }), "\n", ""},
        {"a declared list",
         with(field("tags"), [](auto& f) { f.default_ = nlohmann::ordered_json::parse("[1,\"a\"]"); }), "\n",
         "tags=[1,\"a\"]"},
        {"a secret at end of input", with(field("api key"), [](auto& f) { f.secret = true; }), "",
         "api key={{ env_var('MY_DB_PROD_API_KEY') }}"},
        {"a typed secret is kept as typed", with(field("api key"), [](auto& f) { f.secret = true; }),
         "  s3cr3t! \n", "api key=s3cr3t!"},
        {"an integer default stays text when taken",
         with(field("port"), [](auto& f) { f.default_ = 5432, f.kind = ConnectionFieldKind::string; }), "\n",
         "port=5432"},
        {"an integer field stores its default as a number",
         with(field("port"), [](auto& f) { f.default_ = 5432, f.kind = ConnectionFieldKind::integer; }), "\n",
         "port=#5432"},
    };
    for (const Case& c : cases) {
        ScriptedStreams scripted(c.input);
        EXPECT_EQ(shown(prompt_connection_fields(scripted.streams(), "my-db.prod", {c.field}, std::nullopt)),
                  c.stored)
            << c.name;
    }
}

// The default is shown as declared, `data.db`, but goes through the same completion as a typed
// path when it is taken. Dot segments are resolved as well, so ./data/../shop.db is saved without
// them, while absolute paths and templates stay as typed.
TEST(FieldPrompts, ARelativePathIsSavedWholeFromTheCurrentFolder) {
    // Expected values are built from the working folder of the test process, so the test doesn't
    // depend on where it is started.
    const std::string here = std::filesystem::current_path().string();
    const std::string prompt =
        "  path\n    A relative path is taken from " + here + " and saved in full\n    [data.db] > ";
    struct Case {
        std::string input;
        std::string stored;
        std::string written_after_prompt;
    };
    const Case cases[] = {
        {"shop.db\n", "path=" + here + "/shop.db", ""},
        {"./data/../shop.db\n", "path=" + here + "/shop.db", ""},
        {"/srv/shop.db\n", "path=/srv/shop.db", ""},
        {"{{ env_var('SHOP_DB') }}\n", "path={{ env_var('SHOP_DB') }}", ""},
        {"\n", "path=" + here + "/data.db", ""},  // the declared default
        // Asked again; end of input then takes the default.
        {"~/shop.db\n", "path=" + here + "/data.db",
         "    `path` can't start with `~`, which isn't the home folder here; give the full path.\n"
         "    [data.db] > "},
    };
    const std::vector<ConnectionField> fields = {
        with(field("path"), [](auto& f) { f.kind = ConnectionFieldKind::path, f.default_ = "data.db"; })};
    for (const Case& c : cases) {
        ScriptedStreams scripted(c.input);
        EXPECT_EQ(shown(prompt_connection_fields(scripted.streams(), "w", fields, std::nullopt)), c.stored)
            << c.input;
        // The exact match also shows that accepted answers add no text after the prompt.
        EXPECT_EQ(scripted.written(), prompt + c.written_after_prompt) << c.input;
    }
}

// A value is offered when `same_as_source` equals the type in the context and the answer of that
// name is text. So `path` shows data/warehouse.db and not its own other.db, while `port` falls
// back to its default 1 because the context holds a number. `path2` names another type and keeps
// its own default.
TEST(FieldPrompts, ADestinationOffersTheConnectionsTextOfTheSameName) {
    SourceContext context{"duckdb", "warehouse", {}};
    context.answers.insert("path", "data/warehouse.db");
    context.answers.insert("port", std::int64_t{5432});
    const std::vector<ConnectionField> fields = {
        with(field("path"), [](auto& f) { f.same_as_source = "duckdb", f.default_ = "other.db"; }),
        with(field("port"), [](auto& f) { f.same_as_source = "duckdb", f.default_ = 1; }),
        with(field("token"), [](auto& f) { f.same_as_source = "duckdb", f.secret = true; }),
        with(field("path2"), [](auto& f) { f.same_as_source = "postgres", f.default_ = "p"; }),
    };
    // Four blank lines, one for each field, so the result is exactly what was offered in brackets.
    ScriptedStreams scripted("\n\n\n\n");
    EXPECT_EQ(shown(prompt_connection_fields(scripted.streams(), "duckdb_out", fields, context)),
              "path=data/warehouse.db, port=1, token={{ env_var('DUCKDB_OUT_TOKEN') }}, path2=p");
    EXPECT_EQ(scripted.written(),
              "  path\n"
              "    Enter keeps the value from `warehouse`\n"
              "    [data/warehouse.db] > "
              "  port\n"
              "    [1] > "
              "  token\n"
              "    [{{ env_var('DUCKDB_OUT_TOKEN') }}] > "
              "  path2\n"
              "    [p] > ");
}

// Letters become capitals, and characters such as a dash, dot or blank become `_`. The é takes two
// bytes in UTF-8 but yields one `_`; the second one in CAF__9 was already in the name.
TEST(FieldPrompts, SecretVariableNames) {
    EXPECT_EQ(env_var_name_for_secret("warehouse_password"), "WAREHOUSE_PASSWORD");
    EXPECT_EQ(env_var_name_for_secret("my-db.prod_api key"), "MY_DB_PROD_API_KEY");
    EXPECT_EQ(env_var_name_for_secret("Café_9"), "CAF__9");
}

}  // namespace
}  // namespace kiv
