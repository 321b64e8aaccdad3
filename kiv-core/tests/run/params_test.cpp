/*
 * Checks how the inputs of a run turn into recorded text. Time settings are resolved from a flag
 * or a KIV_* variable and keep the name of the source that won, and a RunRequest with a run date
 * becomes the params JSON. The expected values are mostly whole serialized strings, so key order,
 * nulls and number formats are checked too. ScopedEnvironment objects put the variables in place
 * and must still be alive when the function under test reads them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kiv-core/src/load/settings_provenance.h"
#include "kiv-core/src/run/params.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/tests/scoped_environment.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

using testing::ScopedEnvironment;

TEST(FlagOrEnv, Table) {
    struct Case {
        std::optional<std::string> flag;
        std::optional<std::string> variable;
        std::optional<std::string> value;
        std::string source;
    };
    // An empty flag counts as not given, so `""` with `Europe/Paris` falls through to the
    // variable. An empty variable gives no value either, and neither does one that holds bytes
    // that aren't UTF-8 (`\xff\xfe`).
    const std::vector<Case> cases = {
        {"Asia/Tokyo", "Europe/Paris", "Asia/Tokyo", "--timezone"},
        {"", "Europe/Paris", "Europe/Paris", "KIV_TIMEZONE"},
        {std::nullopt, "Europe/Paris", "Europe/Paris", "KIV_TIMEZONE"},
        {std::nullopt, "", std::nullopt, ""},
        {"", std::nullopt, std::nullopt, ""},
        {std::nullopt, "\xff\xfe", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ScopedEnvironment variable("KIV_TIMEZONE", c.variable);
        auto found = flag_or_env(c.flag, "--timezone", "KIV_TIMEZONE");
        ASSERT_EQ(found.has_value(), c.value.has_value()) << c.flag.value_or("(none)");
        // Both sides are empty here, so there is nothing to dereference and the row's empty
        // `source` isn't compared.
        if (!found) continue;
        EXPECT_EQ(found->value, *c.value);
        EXPECT_EQ(describe_setting_source(found->source), c.source);
    }
}

TEST(TimeSettings, CollectedWithTheirSources) {
    ScopedEnvironment zone("KIV_TIMEZONE", "Europe/Paris");
    // Collecting doesn't parse the value: this text comes back unchanged, with its source.
    ScopedEnvironment date("KIV_RUN_DATE", "not a date");
    ScopedEnvironment at("KIV_RUN_AT", "");
    const auto settings = collect_time_settings(std::string());
    ASSERT_EQ(settings.size(), 3u);
    const std::vector<std::string> texts = {serialize_setting(settings[0]).dump(),
                                            serialize_setting(settings[1]).dump(),
                                            serialize_setting(settings[2]).dump()};
    EXPECT_EQ(texts, (std::vector<std::string>{
                         R"({"name":"timezone","value":"Europe/Paris","source":"KIV_TIMEZONE"})",
                         R"({"name":"run_date","value":"not a date","source":"KIV_RUN_DATE"})",
                         R"({"name":"scheduled_at","value":null,"source":"default"})",
                     }));
    // `KIV_TIMEZONE` is still set to `Europe/Paris` here, so this shows the flag winning over it.
    EXPECT_EQ(serialize_setting(collect_time_settings("UTC")[0]).dump(),
              R"({"name":"timezone","value":"UTC","source":"--timezone"})");
}

TEST(BuildParams, Table) {
    RunRequest plain;
    RunRequest full;
    full.selector = "tag:daily";
    full.set = "all";
    full.schedule = "morning";
    full.target = "prod";
    full.profile = "wh";
    // Given with `z` first, but expected in key order, `a` before `z`.
    full.vars = {{"z", "1"}, {"a", "2"}};
    // The instant is 2026-09-01T06:00:00.750Z. The expected text ends in `06:00:00Z`, so the 750
    // milliseconds are dropped.
    full.scheduled_at = dates::UtcInstant(std::chrono::seconds(1788242400) + std::chrono::milliseconds(750));
    full.timezone = "Europe/Paris";
    full.output_name = "x.csv";
    full.output_path = "out/x.csv";
    full.dry_run = true;
    full.row_limit = 100;
    full.accept_schema_change = true;
    struct Case {
        const RunRequest* request;
        dates::Ymd run_date;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {&plain,
         {2026, 9, 1},
         R"({"selector":null,"set":null,"schedule":null,"target":null,"profile":null,"vars":{},)"
         R"("run_date":"2026-09-01","scheduled_at":null,"timezone":null,"output_name":null,)"
         R"("output_path":null,"dry_run":false,"preview":null,"accept_schema_change":false})"},
        {&full,
         {2026, 9, 1},
         R"({"selector":"tag:daily","set":"all","schedule":"morning","target":"prod","profile":"wh",)"
         R"("vars":{"a":"2","z":"1"},"run_date":"2026-09-01","scheduled_at":"2026-09-01T06:00:00Z",)"
         R"("timezone":"Europe/Paris","output_name":"x.csv","output_path":"out/x.csv","dry_run":true,)"
         R"("preview":100,"accept_schema_change":true})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(params_json(build_params(*c.request, c.run_date)).dump(), c.expected);
}

}  // namespace
}  // namespace kiv
