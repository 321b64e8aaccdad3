// `kiv explain`, and the early time checks of the project commands.
#include <gtest/gtest.h>

#include "tests/kiv_process.h"
#include "tests/sample_folder.h"

namespace {

using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

TEST(Explain, KnownCodeInEveryWrapping) {
    // The answer to the bare code is the model for the loop below, where the finding's brackets,
    // blanks around the code and the JSON log format must all leave it unchanged to the byte.
    const auto bare = run_kiv({"explain", "unknown-key"});
    EXPECT_EQ(bare.code, 0);
    EXPECT_TRUE(bare.out.starts_with("unknown-key (config)\n\nA key KIV doesn't know.\n\n")) << bare.out;
    EXPECT_TRUE(bare.out.ends_with("/docs/reference-error-codes/#unknown-key\n"));
    for (const char* wrapped : {"error[unknown-key]", "warning[unknown-key]", "  unknown-key "}) {
        auto r = run_kiv({"explain", wrapped, "--log-format", "json"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, bare.out) << wrapped;
    }
    // The explanation points where the names are found: the message of the finding.
    const auto duplicate = run_kiv({"explain", "duplicate-report-name"});
    EXPECT_NE(duplicate.out.find("its file name or its folder. Rename one of them; the message names both "
                                 "files.\n"),
              std::string::npos)
        << duplicate.out;
}

TEST(Explain, UnknownCodesSuggestOrPointToTheList) {
    // Part of a code is enough for suggestions: the four listed codes all contain `key`. The error
    // goes to standard error and leaves standard output empty, so a pipe receives nothing.
    auto key = run_kiv({"explain", "key"});
    EXPECT_EQ(key.code, 2);
    EXPECT_EQ(key.out, "");
    EXPECT_EQ(key.err,
              "error: no code `key`; did you mean `unknown-key`, `removed-key`, `unknown-connection-key`, "
              "`source-key-not-supported`?\n");

    // Codes are matched with their case. `UNKNOWN-KEY` resembles none of them closely enough for a
    // suggestion, so the answer points to the list.
    auto capitals = run_kiv({"explain", "UNKNOWN-KEY"});
    EXPECT_EQ(capitals.code, 2);
    EXPECT_TRUE(capitals.err.starts_with("error: no code `UNKNOWN-KEY`; every code is listed at "))
        << capitals.err;
    EXPECT_TRUE(capitals.err.ends_with("/docs/reference-error-codes/\n"));

    // Nothing is left between the brackets. The checks pick out two neighbours and the last
    // suggestion, known by its question mark, instead of fixing the whole list.
    auto every = run_kiv({"explain", "error[]"});
    EXPECT_EQ(every.code, 2);
    EXPECT_NE(every.err.find("`yaml-syntax`, `io-error`"), std::string::npos);
    EXPECT_NE(every.err.find("`package-name-clash`?"), std::string::npos);

    // A code with slashes belongs to the plugin named before the first one. It counts as answered,
    // with exit code 0, though kiv only points to the plugin's page.
    auto plugin = run_kiv({"explain", "duckdb/x/y"});
    EXPECT_EQ(plugin.code, 0);
    EXPECT_TRUE(plugin.out.starts_with(
        "`duckdb/x/y` is a code of the `duckdb` plugin; see its page in the plugins reference: "));
}

TEST(TimeSettings, EarlyChecksOfProjectCommands) {
    // The whole output is compared, so the command must stop at the timezone and say nothing of a
    // project.
    auto zone = run_kiv({"run"}, {.env = {{"KIV_TIMEZONE", "Mars/Olympus"}}});
    EXPECT_EQ(zone.code, 2);
    EXPECT_EQ(zone.out,
              "     Error  KIV_TIMEZONE: `Mars/Olympus` isn't a timezone; use an IANA name such as `UTC` or "
              "`Australia/Sydney`\n");

    // The variable is valid and the flag isn't: the flag must be the one that is checked and
    // named.
    auto flag = run_kiv({"validate", "--timezone", "Nowhere"}, {.env = {{"KIV_TIMEZONE", "UTC"}}});
    EXPECT_EQ(flag.code, 2);
    EXPECT_TRUE(flag.out.starts_with("     Error  --timezone: `Nowhere` isn't a timezone")) << flag.out;

    // Timezones are commonly looked up as files by their name, so a name that climbs out of its
    // folder must be refused like an unknown one.
    auto traversal = run_kiv({"run", "--timezone", "../../etc/passwd"});
    EXPECT_EQ(traversal.code, 2);

    // A date without a time isn't enough for KIV_RUN_AT.
    auto run_at = run_kiv({"compile"}, {.env = {{"KIV_RUN_AT", "2026-09-01"}}});
    EXPECT_EQ(run_at.code, 2);
    EXPECT_EQ(
        run_at.out,
        "     Error  KIV_RUN_AT: `2026-09-01` isn't an RFC 3339 date-time (e.g. 2026-09-01T06:00:00Z)\n");

    // A run date that isn't one would leave the outputs rendered with today's date.
    for (const auto& [command, date] : {std::pair{"run", "15.12.2026"}, std::pair{"validate", "2026-02-30"},
                                        std::pair{"compile", "2026/12/15"}}) {
        // The three dates fail in different ways: another order, a day that February 2026 doesn't
        // have, and slashes for hyphens. Each goes with another command, so all three are shown to
        // check.
        auto run_date = run_kiv({command}, {.env = {{"KIV_RUN_DATE", date}}});
        EXPECT_EQ(run_date.code, 2) << command;
        EXPECT_EQ(run_date.out, std::string("     Error  KIV_RUN_DATE: `") + date +
                                    "` isn't a date in the form YYYY-MM-DD (e.g. 2026-09-01)\n");
    }

    // The early error must already follow the log format, or a reader of JSON lines would meet
    // plain text.
    auto json = run_kiv({"run", "--log-format", "json"}, {.env = {{"KIV_RUN_AT", "soon"}}});
    EXPECT_TRUE(json.out.starts_with("{\"event\":\"error\",\"message\":\"KIV_RUN_AT: `soon` isn't"))
        << json.out;

    // Valid values and an empty KIV_RUN_AT or KIV_RUN_DATE pass the checks, on to the project
    // (missing here); commands that don't check are not disturbed.
    auto valid =
        run_kiv({"run", "--timezone", "Europe/Berlin", "--project-dir", "/nonexistent/kiv-project"},
                {.env = {{"KIV_RUN_AT", "2026-09-01 06:00:00+02:00"}, {"KIV_RUN_DATE", "2026-02-28"}}});
    // A missing project also ends with 2, so the exit code can't tell the two failures apart; the
    // finding shows that the checks were passed. The run time has a blank in place of the `T`,
    // which is accepted.
    EXPECT_EQ(valid.code, 2);
    EXPECT_TRUE(valid.out.starts_with("error[project-file-missing]")) << valid.out;
    auto empty = run_kiv({"compile", "--project-dir", "/nonexistent/kiv-project"},
                         {.env = {{"KIV_RUN_AT", ""}, {"KIV_RUN_DATE", ""}}});
    EXPECT_TRUE(empty.out.starts_with("error[project-file-missing]")) << empty.out;
    SampleFolder project;
    project.file("kiv_project.yml", "name: p\n");
    // `ls` succeeds with the same timezone that stops `run` above, and so does `explain` below.
    auto listed =
        run_kiv({"ls", "--project-dir", project.path()}, {.env = {{"KIV_TIMEZONE", "Mars/Olympus"}}});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_TRUE(listed.out.starts_with("REPORT")) << listed.out;
    EXPECT_EQ(run_kiv({"explain", "io-error"}, {.env = {{"KIV_TIMEZONE", "Mars/Olympus"}}}).code, 0);
}

}  // namespace
