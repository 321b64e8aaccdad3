/*
 * Checks the `source()` template function: how a declared source and table become relation text,
 * when the identifier quote is asked for, which errors come out and what a call records.
 * source_renderer() builds a Renderer over a map of sources, with a QuoteProfiles stub that gives
 * a fixed answer about the quote. It hands back both, so a test renders through the one and reads
 * the number of quote questions from the other. The stub and the renderer share state across
 * renders, so the tests build a fresh pair for each case unless repetition is the point.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kiv-core/src/render/limited.h"
#include "kiv-core/src/render/source_resolver.h"
#include "kiv-core/tests/render_fixture.h"

namespace kiv {
namespace {

using testing::march_15;
using testing::rendered;

// Answers one quote text for every plugin type, or fails; counts the questions.
class QuoteProfiles final : public ProfileProvider {
  public:
    // The answer has three forms: a quote text, an empty optional for a plugin that reports none,
    // and an unexpected for a question that failed.
    explicit QuoteProfiles(std::expected<std::optional<std::string>, std::string> answer)
        : answer_(std::move(answer)) {}
    std::expected<Connection, std::string> find_profile_entry(std::string_view,
                                                              std::optional<ProfileRole>) const override {
        return std::unexpected(std::string("no profiles here"));
    }
    std::expected<std::optional<std::string>, std::string> identifier_quote_char(
        std::string_view) const override {
        // Counted before the answer is returned, so a question that fails counts as well;
        // QuoteAskedOnceAndItsFailureRepeated relies on that.
        ++asked;
        return answer_;
    }
    // Mutable because the overridden method is const and still has to count.
    mutable int asked = 0;

  private:
    std::expected<std::optional<std::string>, std::string> answer_;
};

// The source sets no quoting of its own, so only `odd` asks for a quote. It sets no schema either,
// and the relation text then uses the source's name, as in `sales.orders`. The profile is a
// template that joins two strings; the recording test expects it back as `warehouse`.
Source sales_source() {
    Source source{.name = "sales", .profile = "{{ 'ware' ~ 'house' }}"};
    source.tables.push_back(SourceTable{.name = "orders"});
    // Templates call the table by its name `odd`, while the relation text carries the identifier,
    // here with a quote inside it that must be doubled.
    source.tables.push_back(
        SourceTable{.name = "odd", .identifier = "we\"ird", .quoting = SourceQuoting{.identifier = true}});
    // The message for an unknown table lists the tables in the order they are pushed here: orders,
    // odd, bare.
    source.tables.push_back(SourceTable{.name = "bare", .quoting = SourceQuoting{.schema = false}});
    return source;
}

// Here the source turns quoting on for all three parts. `t` shows its identifier `tbl` in the
// relation; `unquoted_schema` has no identifier, so its name is used.
Source lake_source() {
    Source source{.name = "lake",
                  .database = "db",
                  .schema = "sch",
                  .quoting = SourceQuoting{.database = true, .schema = true, .identifier = true}};
    source.tables.push_back(SourceTable{.name = "t", .identifier = "tbl"});
    source.tables.push_back(
        SourceTable{.name = "unquoted_schema", .quoting = SourceQuoting{.schema = false}});
    return source;
}

// Keeps a second owner of the stub next to the renderer, so `asked` can still be read after the
// options that carried the stub are gone.
struct SourceRender {
    std::shared_ptr<QuoteProfiles> profiles;
    Renderer renderer;
};

SourceRender source_renderer(std::expected<std::optional<std::string>, std::string> quote,
                             std::map<std::string, Source> sources, bool lenient = false,
                             std::string connection_type = "sqlite") {
    auto profiles = std::make_shared<QuoteProfiles>(std::move(quote));
    RendererOptions options = testing::render_options(lenient);
    options.profiles = profiles;
    options.connection_type = std::move(connection_type);
    // Fields of a source can be templates themselves. The resolver gets a Limited environment for
    // them, with the fixture's run context, no variables and no overrides.
    options.sources = make_source_resolver(
        sources,
        std::make_shared<const Limited>(march_15(), nlohmann::ordered_json::object(), VarOverrides{}));
    // The returned pointer and the one in the options refer to the same stub, so questions asked
    // while rendering show up in the caller's count.
    return SourceRender{profiles, testing::build_renderer(options)};
}

std::map<std::string, Source> both_sources() { return {{"sales", sales_source()}, {"lake", lake_source()}}; }

TEST(SourceFunction, RelationTextsByQuoting) {
    struct Case {
        const char* call;
        const char* quote;
        const char* expected;
    };
    // The last case shows that a quote of two characters is put whole on both sides of a name; it
    // isn't split into an opening and a closing half.
    const Case cases[] = {
        {"source('sales', 'orders')", "\"", "sales.orders"},
        // The quote inside the name is doubled; the schema stays bare.
        {"source('sales', 'odd')", "\"", "sales.\"we\"\"ird\""},
        {"source('lake', 't')", "`", "`db`.`sch`.`tbl`"},
        // The table's `schema: false` wins over the source's `true`.
        {"source('lake', 'unquoted_schema')", "`", "`db`.sch.`unquoted_schema`"},
        {"source('lake', 't')", "[]", "[]db[].[]sch[].[]tbl[]"},
    };
    for (const Case& c : cases) {
        auto [profiles, renderer] = source_renderer(std::optional<std::string>(c.quote), both_sources());
        // In a format string `{{{{` yields `{{`, so the text rendered is, for instance, `{{
        // source('lake', 't') }}`.
        EXPECT_EQ(rendered(renderer, fmt::format("{{{{ {} }}}}", c.call)), c.expected) << c.call;
    }
}

TEST(SourceFunction, Failures) {
    const std::string no_quote =
        "`quoting` needs the identifier quote character, but the `sqlite` plugin doesn't report one; update "
        "it "
        "(`kiv plugin update sqlite`)";
    struct Case {
        std::map<std::string, Source> sources;
        std::expected<std::optional<std::string>, std::string> quote;
        std::string connection_type;
        const char* call;
        std::string message;
    };
    // Declared sources are listed in the map's key order, so lake comes before sales. The empty
    // connection type fails even though the stub has a quote to give. The last two cases fail on
    // the source's own templates, and their messages name the field and its template text.
    const Case cases[] = {
        {{}, "\"", "sqlite", "source('a', 'b')", "the project declares no `sources:`"},
        {both_sources(), "\"", "sqlite", "source('shop', 'orders')",
         "no source `shop` is declared (declared: lake, sales)"},
        {both_sources(), "\"", "sqlite", "source('sales', 'nope')",
         "source `sales` has no table `nope` (it has: orders, odd, bare)"},
        {both_sources(), std::optional<std::string>(), "sqlite", "source('sales', 'odd')", no_quote},
        {both_sources(), std::unexpected(std::string("describe failed")), "sqlite", "source('sales', 'odd')",
         "can't quote: describe failed"},
        {both_sources(), "\"", "", "source('sales', 'odd')",
         "can't quote: no connection is known here to quote with"},
        {{{"s", Source{.name = "s", .schema = "{{ '' }}", .tables = {SourceTable{.name = "t"}}}}},
         "\"",
         "sqlite",
         "source('s', 't')",
         "source `s`: `schema` `{{ '' }}` renders empty"},
        {{{"s", Source{.name = "s", .database = "{{ nope }}", .tables = {SourceTable{.name = "t"}}}}},
         "\"",
         "sqlite",
         "source('s', 't')",
         "source `s`: `database` `{{ nope }}`: 'nope' is undefined"},
    };
    for (const Case& c : cases) {
        auto [profiles, renderer] = source_renderer(c.quote, c.sources, false, c.connection_type);
        // Drops the six letters of `source`, leaving for instance `('a', 'b')`, which the expected
        // message puts back behind the function's name.
        const std::string args = std::string(c.call).substr(6);
        EXPECT_EQ(rendered(renderer, fmt::format("{{{{ {} }}}}", c.call)),
                  fmt::format("error: q.sql:1: `source{}`: {}", args, c.message));
    }
}

// The steps depend on their order. `orders` needs no quoting, so the count must still be 0 after
// it; the first `lake` call asks and fails; the second repeats the failure without asking, which
// leaves the count at 1.
TEST(SourceFunction, QuoteAskedOnceAndItsFailureRepeated) {
    auto [profiles, renderer] = source_renderer(std::unexpected(std::string("plugin gone")), both_sources());
    const std::string failed = "error: q.sql:1: `source('lake', 't')`: can't quote: plugin gone";
    EXPECT_EQ(rendered(renderer, "{{ source('sales', 'orders') }}"), "sales.orders");
    EXPECT_EQ(profiles->asked, 0);
    EXPECT_EQ(rendered(renderer, "{{ source('lake', 't') }}"), failed);
    EXPECT_EQ(rendered(renderer, "{{ source('lake', 't') }}"), failed);
    EXPECT_EQ(profiles->asked, 1);
}

// The source wants all its parts quoted and the stub would fail, yet a lenient render gives the
// bare names.
TEST(SourceFunction, LenientNeverQuotesNorAsks) {
    auto [profiles, renderer] = source_renderer(std::unexpected(std::string("unused")), both_sources(), true);
    EXPECT_EQ(rendered(renderer, "{{ source('lake', 't') }}"), "db.sch.tbl");
    EXPECT_EQ(profiles->asked, 0);
}

// Two equal calls leave two entries in both slots, while take_source_uses() at the end gives the
// pair once.
TEST(SourceFunction, RecordsEveryCallAndEachRelation) {
    auto [profiles, renderer] = source_renderer(std::optional<std::string>("\""), both_sources());
    EXPECT_EQ(rendered(renderer, "{{ source('sales', 'orders') }} {{ source('sales', 'orders') }}"),
              "sales.orders sales.orders");
    EXPECT_EQ(renderer.slots().source_uses->with([](auto& uses) { return uses; }),
              (std::vector<SourceUse>{{"sales", "orders"}, {"sales", "orders"}}));
    // The lambda's `auto` return type makes it return a copy, so the list can be read after `with`
    // has ended.
    auto kept = renderer.slots().rendered_sources->with([](auto& list) { return list; });
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].relation, "sales.orders");
    EXPECT_EQ(kept[0].source.profile, "warehouse");
    // A failed call records nothing.
    rendered(renderer, "{{ source('sales', 'nope') }}");
    EXPECT_EQ(take_source_uses(renderer), (std::vector<SourceUse>{{"sales", "orders"}}));
}

}  // namespace
}  // namespace kiv
