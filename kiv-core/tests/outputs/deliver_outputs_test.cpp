// Deliveries of written outputs: `local` in process and the test destination plugin's four
// personalities, with the records, notes, claims and errors they leave.

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "kiv-core/src/outputs/deliver_outputs.h"
#include "kiv-core/tests/outputs/output_fixture.h"

namespace kiv {
namespace {

using testing::output_of;
using testing::read_text;
using testing::StageFixture;
namespace fs = std::filesystem;

// Adds destinations to the stage fixture. A test adds profiles, then an output with its files,
// then that output's destinations, and calls `deliver_outputs` with the output's index. What
// happened is read from three places: the output's records, the files on disk and the plugin's
// journal.
struct DeliveryFixture : StageFixture {
    fs::path root;  // where the test destination copies to
    // The test plugin logs its requests here, one JSON object per line. Profiles of every plugin
    // type share it, so its lines show the order across destinations.
    fs::path journal;

    DeliveryFixture() {
        root = project / "remote";
        journal = project / "journal.jsonl";
        // One executable serves all four types; the tests differ only in the type name a profile
        // uses.
        for (const char* name : {"filecopy", "bulk", "chat", "chatonly"})
            destination_plugins[name] = TEST_DESTINATION_PLUGIN_EXECUTABLE;
        // Each fixture starts with its own claims, so two fixtures don't see each other's
        // deliveries unless a test copies `shared` from one to the other.
        context.shared.delivery_claims = std::make_shared<DeliveryClaims>();
    }

    // A destination profile of that plugin type on `dev`.
    void add_profile(const std::string& name, const std::string& type, Json settings = Json::object()) {
        // `local` runs without the plugin and gets only the settings the test passes. A `root`
        // added here would move its files out of the project folder and upset the path tests.
        if (type != "local") {
            settings["root"] = root.string();
            settings["journal"] = journal.string();
        }
        loaded.profiles.destinations[name].targets["dev"] = ProfileTarget{type, settings};
    }

    // An output of that format whose files are written into the run folder.
    void add_written(std::string format, std::vector<std::string> files) {
        // The new output becomes the last one, and both the loop below and `deliver_to` work on
        // the last output.
        add_output(output_of(std::move(format)));
        fs::create_directories(state.context.run_folder);
        for (const auto& name : files) {
            // The contents name the file, so a test can tell from a delivered copy which source it
            // came from.
            std::ofstream(state.context.run_folder / name) << "contents of " << name << "\n";
            state.outputs.back().files.push_back({state.context.run_folder / name, std::nullopt});
        }
    }

    // Adds a destination to the output added last, so it must follow `add_written`. The records
    // come out in the order of these calls.
    void deliver_to(std::string profile, std::optional<std::string> path, Json options = Json::object()) {
        state.outputs.back().destinations.push_back(
            ResolvedDestination{std::move(profile), std::move(options), {}, std::move(path)});
    }

    // Gives an empty list when the journal doesn't exist, which is how a test sees that the plugin
    // got no request.
    std::vector<Json> journal_lines() const {
        std::vector<Json> lines;
        std::ifstream in(journal);
        for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
        return lines;
    }
};

// Leaves out the optional fields that aren't set, so comparing with a whole object also checks
// that there was no error and no attempt count.
Json delivery_json(const Delivery& delivery) {
    Json record = {{"profile", delivery.profile}, {"target", delivery.target}, {"status", delivery.status}};
    if (delivery.type) record["type"] = *delivery.type;
    if (delivery.location) record["location"] = *delivery.location;
    if (delivery.attempts) record["attempts"] = *delivery.attempts;
    if (delivery.error) record["error"] = *delivery.error;
    if (delivery.error_code) record["error_code"] = std::string(error_code_name(*delivery.error_code));
    return record;
}

TEST(DeliverOutputs, WithoutDestinationsOrFiles) {
    DeliveryFixture f;
    f.add_written("csv", {"daily.csv"});
    ASSERT_TRUE(deliver_outputs(f.state, 0));
    EXPECT_EQ(f.state.outputs[0].delivery_note, "no destination declared; output stays in target/");
    EXPECT_TRUE(f.state.outputs[0].deliveries.empty());
    EXPECT_EQ(f.steps(),
              (std::vector<std::string>{
                  "Kept no destination declared: output stays in target/run/daily/default/runs/r1"}));

    // The opposite case: a destination but no files. Nothing is delivered, and there is no note
    // either, since a destination was declared.
    f.add_written("csv", {});
    f.deliver_to("local", "out/daily.csv");
    ASSERT_TRUE(deliver_outputs(f.state, 1));
    EXPECT_TRUE(f.state.outputs[1].deliveries.empty());
    EXPECT_EQ(f.state.outputs[1].delivery_note, std::nullopt);
}

TEST(DeliverOutputs, LocalCopiesIntoTheProjectFolder) {
    DeliveryFixture f;
    f.add_written("csv", {"daily.csv"});
    f.deliver_to("local", "out/latest.csv");
    ASSERT_TRUE(deliver_outputs(f.state, 0));
    EXPECT_EQ(read_text(f.project / "out/latest.csv"), "contents of daily.csv\n");
    EXPECT_EQ(f.state.outputs[0].files[0].delivered_to, "out/latest.csv");
    // Compared as a whole: a local delivery records neither `attempts` nor an error.
    EXPECT_EQ(delivery_json(f.state.outputs[0].deliveries.at(0)), Json({{"profile", "local"},
                                                                        {"target", "dev"},
                                                                        {"status", "delivered"},
                                                                        {"type", "local"},
                                                                        {"location", "out/latest.csv"}}));
    // The file is copied and not moved, so the run folder keeps its own.
    EXPECT_TRUE(fs::exists(f.state.context.run_folder / "daily.csv"));
}

// With `out/a.csv` already there, the default replaces it, `number` writes `out/a_2.csv` beside it
// and `error` fails and leaves it alone.
TEST(DeliverOutputs, LocalIfExists) {
    struct Case {
        Json options;
        std::string location;  // empty: the delivery fails
        // Read only when `location` is empty.
        std::string code;
    };
    for (const Case& c :
         {Case{Json::object(), "out/a.csv", ""}, Case{{{"if_exists", "number"}}, "out/a_2.csv", ""},
          Case{{{"if_exists", "error"}}, "", "local/file-exists"}}) {
        DeliveryFixture f;
        fs::create_directories(f.project / "out");
        // Has to exist before the delivery, or all three cases would simply write `out/a.csv`. Its
        // text `old` shows afterwards whether it was replaced.
        std::ofstream(f.project / "out/a.csv") << "old\n";
        f.add_written("csv", {"a.csv"});
        f.deliver_to("local", "out/a.csv", c.options);
        auto delivered = deliver_outputs(f.state, 0);
        // Taken before the outcome is looked at, because a failed delivery leaves a record too.
        const Delivery& record = f.state.outputs[0].deliveries.at(0);
        if (c.location.empty()) {
            ASSERT_FALSE(delivered);
            EXPECT_EQ(error_code_name(delivered.error().code), c.code);
            EXPECT_EQ(error_kind_of(delivered.error().code), ErrorKind::delivery);
            // `rfind` with position 0 can only match at the start, so this is a prefix test; the
            // rest of the message stays open.
            EXPECT_EQ(delivered.error().message.rfind("delivery to out/a.csv failed: ", 0), 0u)
                << delivered.error().message;
            EXPECT_EQ(record.error, delivered.error().message);
            EXPECT_EQ(read_text(f.project / "out/a.csv"), "old\n");
        } else {
            ASSERT_TRUE(delivered) << delivered.error().message;
            EXPECT_EQ(record.location, c.location);
            EXPECT_EQ(read_text(f.project / c.location), "contents of a.csv\n");
        }
    }
}

// What counts is where the path ends up, not whether it contains `..`: `out/../inside.csv`
// resolves to `inside.csv` and is allowed, while `out/../../outside.csv` climbs one folder too far
// and is refused.
TEST(DeliverOutputs, LocalPathsStayInsideTheirFolder) {
    struct Case {
        std::string path;
        // With `root` set to `drop`, that folder is the limit: `../escape.csv` would still land
        // inside the project but is refused.
        Json settings;          // of a `local` profile named `box`
        std::string delivered;  // relative to the project folder; empty: refused
    };
    for (const Case& c :
         {Case{"../outside.csv", Json::object(), ""}, Case{"/tmp/kiv-absolute.csv", Json::object(), ""},
          Case{"out/../../outside.csv", Json::object(), ""},
          Case{"out/../inside.csv", Json::object(), "inside.csv"},
          Case{"../escape.csv", {{"root", "drop"}}, ""},
          Case{"sub/in.csv", {{"root", "drop"}}, "drop/sub/in.csv"}}) {
        DeliveryFixture f;
        f.add_profile("box", "local", c.settings);
        f.add_written("csv", {"a.csv"});
        f.deliver_to("box", c.path);
        auto delivered = deliver_outputs(f.state, 0);
        if (c.delivered.empty()) {
            ASSERT_FALSE(delivered) << c.path;
            EXPECT_NE(delivered.error().message.find("leads outside"), std::string::npos)
                << delivered.error().message;
            EXPECT_EQ(delivered.error().code, ErrorCode(DiagnosticCode::delivery_failed));
            // A refusal must come before anything is written, so no `outside.csv` may appear next
            // to the project folder.
            EXPECT_FALSE(fs::exists(f.project.parent_path() / "outside.csv"));
        } else {
            ASSERT_TRUE(delivered) << c.path << ": " << delivered.error().message;
            EXPECT_TRUE(fs::exists(f.project / c.delivered)) << c.path;
        }
    }
}

// Two destinations of one output fail for different reasons. The first failure doesn't stop the
// second, and the returned error counts and joins both.
TEST(DeliverOutputs, LocalOptionsAndPathErrors) {
    DeliveryFixture f;
    f.add_written("csv", {"a.csv"});
    f.deliver_to("local", std::nullopt);
    f.deliver_to("local", "out/a.csv", {{"colour", "red"}});
    auto delivered = deliver_outputs(f.state, 0);
    ASSERT_FALSE(delivered);
    // A reference into `outputs`; adding another output could move the elements and leave it
    // dangling.
    const auto& records = f.state.outputs[0].deliveries;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].error, "the local destination needs `output.destination.path`");
    ASSERT_TRUE(records[1].error);
    EXPECT_EQ(records[1].error->rfind("destination `local`: ", 0), 0u) << *records[1].error;
    // With more than one destination the message starts with a count, here 2 of 2, and then lists
    // the errors in record order.
    EXPECT_EQ(delivered.error().message,
              "2 of 2 destinations failed: " + *records[0].error + "; " + *records[1].error);
    EXPECT_EQ(delivered.error().code, ErrorCode(DiagnosticCode::delivery_failed));
}

TEST(DeliverOutputs, ProfilesThatDeliverNowhereOrAreMissing) {
    DeliveryFixture f;
    // `nowhere` holds the targets for which this profile deliberately delivers nothing, so this is
    // a success with a note and not a missing entry.
    f.loaded.profiles.destinations["archive"].nowhere.insert("dev");
    // Has an entry for `prod` only, while the run is on `dev`; used further down for the missing
    // target.
    f.loaded.profiles.destinations["prod_only"].targets["prod"] = ProfileTarget{"filecopy", Json::object()};
    f.add_written("csv", {"a.csv"});
    f.deliver_to("archive", "{{ not rendered }}");
    ASSERT_TRUE(deliver_outputs(f.state, 0));
    EXPECT_EQ(f.state.outputs[0].delivery_note,
              "destination `archive`: `dev` delivers nowhere (`deliver: false`); output stays in target/");
    // A record is kept even though nothing was sent, with a status of its own instead of `failed`.
    EXPECT_EQ(f.state.outputs[0].deliveries.at(0).status, "not_delivered");

    // Delivered elsewhere as well: no note.
    f.add_written("csv", {"b.csv"});
    f.deliver_to("archive", std::nullopt);
    f.deliver_to("local", "out/b.csv");
    ASSERT_TRUE(deliver_outputs(f.state, 1));
    EXPECT_EQ(f.state.outputs[1].delivery_note, std::nullopt);

    // A profile that doesn't exist and one without an entry for `dev`. Each record says what was
    // wrong, while the call as a whole answers with `delivery_failed`.
    f.add_written("csv", {"c.csv"});
    f.deliver_to("nobody", "x.csv");
    f.deliver_to("prod_only", "x.csv");
    auto delivered = deliver_outputs(f.state, 2);
    ASSERT_FALSE(delivered);
    const auto& records = f.state.outputs[2].deliveries;
    EXPECT_EQ(records[0].error, "destination profile `nobody` isn't in profiles.yml");
    EXPECT_EQ(records[1].error_code, ErrorCode(DiagnosticCode::missing_target_entry));
    EXPECT_EQ(delivered.error().code, ErrorCode(DiagnosticCode::delivery_failed));
}

// Sends the same three files through both types: `filecopy` gets one request per file, `bulk` a
// single request with all three. The delivered files and the recorded location must be the same
// either way.
TEST(DeliverOutputs, PluginFilesOneRequestEachOrTogether) {
    for (const char* type : {"filecopy", "bulk"}) {
        DeliveryFixture f;
        f.add_profile("share", type);
        f.add_written("csv", {"a.csv", "b.csv", "c.csv"});
        // With several files only the folder of this path is used, so they arrive as `out/a.csv`,
        // `out/b.csv` and `out/c.csv` and nothing is called `latest.csv`.
        f.deliver_to("share", "out/latest.csv");
        ASSERT_TRUE(deliver_outputs(f.state, 0)) << type;
        auto requests = f.journal_lines();
        std::string root = f.root.generic_string();
        std::string location = root + "/out/a.csv, " + root + "/out/b.csv, " + root + "/out/c.csv";
        EXPECT_EQ(f.state.outputs[0].deliveries.at(0).location, location);
        EXPECT_EQ(read_text(f.root / "out/b.csv"), "contents of b.csv\n");
        // One request for all files brings back one location, so with `bulk` each file gets the
        // whole joined text; with `filecopy` the file has its own.
        EXPECT_EQ(f.state.outputs[0].files[2].delivered_to,
                  std::string(type) == "bulk" ? location : root + "/out/c.csv");
        if (std::string(type) == "bulk") {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0]["files"].size(), 3u);
        } else {
            ASSERT_EQ(requests.size(), 3u);
            EXPECT_EQ(requests[1]["remote_path"], "out/b.csv");
        }
        // The profile's settings reach the plugin under `connection`.
        EXPECT_EQ(requests[0]["connection"]["root"], f.root.string());
    }
}

TEST(DeliverOutputs, PluginFailuresAndAttempts) {
    DeliveryFixture f;
    f.add_profile("share", "filecopy");
    f.add_written("csv", {"a.csv"});
    // The option tells the test plugin which attempt count to report, and the record must take
    // over that number on a successful delivery.
    f.deliver_to("share", "a.csv", {{"attempts", 3}});
    // `fail` makes the test plugin answer with this message, code and kind.
    f.deliver_to("share", "b.csv",
                 {{"fail", {{"message", "token expired"}, {"code", "share/denied"}, {"kind", "auth"}}}});
    auto delivered = deliver_outputs(f.state, 0);
    ASSERT_FALSE(delivered);
    const auto& records = f.state.outputs[0].deliveries;
    EXPECT_EQ(records[0].attempts, 3u);
    EXPECT_EQ(records[0].status, "delivered");
    EXPECT_EQ(records[1].status, "failed");
    // The plugin's code and its kind, `auth`, come through unchanged and are not replaced by a
    // general delivery error.
    EXPECT_EQ(delivered.error().code, ErrorCode(PluginErrorCode{"share/denied", ErrorKind::auth}));
    EXPECT_EQ(records[1].error_code, delivered.error().code);
    // Only failures are listed: one of the two destinations succeeded, so the message has a single
    // error after the count.
    EXPECT_EQ(delivered.error().message, "1 of 2 destinations failed: " + *records[1].error);
    EXPECT_NE(records[1].error->find("token expired"), std::string::npos);
    // The plugin's message is wrapped: the type is named in front, and the end says where the
    // output can still be found.
    EXPECT_TRUE(records[1].error->starts_with("delivery through `filecopy` failed: "));
    EXPECT_TRUE(records[1].error->ends_with("; the output is still in target/"));

    // The second of three files fails: the first stays delivered, the third is not sent.
    DeliveryFixture g;
    g.add_profile("share", "filecopy");
    g.add_written("csv", {"a.csv", "b.csv", "c.csv"});
    // The trailing slash names a folder, and each file keeps its own name in it.
    g.deliver_to("share", "out/", {{"fail_on_nth_file", 2}});
    delivered = deliver_outputs(g.state, 0);
    ASSERT_FALSE(delivered);
    EXPECT_EQ(delivered.error().code,
              ErrorCode(PluginErrorCode{"test-destination/failed", ErrorKind::delivery}));
    EXPECT_TRUE(g.state.outputs[0].files[0].delivered_to);
    EXPECT_FALSE(g.state.outputs[0].files[1].delivered_to);
    // Two and not one: the request that failed was logged as well, and the third was never made.
    EXPECT_EQ(g.journal_lines().size(), 2u);
    EXPECT_FALSE(fs::exists(g.root / "out/c.csv"));
}

TEST(DeliverOutputs, MessageOnlyDestinationsRefuseFiles) {
    DeliveryFixture f;
    f.add_profile("chat", "chatonly");
    f.add_written("csv", {"a.csv"});
    f.deliver_to("chat", std::nullopt);
    auto delivered = deliver_outputs(f.state, 0);
    ASSERT_FALSE(delivered);
    // With a single destination the error is the plain sentence, without a count such as `1 of 1`.
    EXPECT_EQ(
        delivered.error(),
        (RunError{"`chatonly` only takes messages, but this output is `csv`; deliver the file elsewhere and "
                  "link it from a message",
                  DiagnosticCode::delivery_failed}));
    // The refusal comes from the capability and the output's format, before any request is made to
    // the plugin.
    EXPECT_TRUE(f.journal_lines().empty());
}

TEST(DeliverOutputs, MessagesArePostedWithAttachments) {
    DeliveryFixture f;
    f.add_profile("chat", "chat");
    f.add_profile("files", "filecopy");
    f.add_written("csv", {"a.csv"});
    // Attachments are looked up by output name, so the first output needs the name that the
    // message's `attach` list uses.
    f.binding.set.outputs[0].name = "table";
    f.add_written("message", {"daily.md"});
    f.state.outputs[1].message = MessageRecord{"Daily", "all fine"};
    // `table` is the output named above, while `nothing` names no output. The unknown name adds no
    // file and doesn't make the delivery fail.
    f.state.outputs[1].destinations.push_back(
        ResolvedDestination{"chat", Json::object(), {"table", "nothing"}, std::nullopt});
    f.deliver_to("files", "posted.md");  // no `message` capability: the file goes
    ASSERT_TRUE(deliver_outputs(f.state, 1));
    auto requests = f.journal_lines();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["message"]["title"], "Daily");
    EXPECT_EQ(requests[0]["message"]["text"], "all fine");
    EXPECT_EQ(requests[0]["message"]["path"], (f.state.context.run_folder / "daily.md").string());
    // Only the attachment is listed. The message's own file, `daily.md`, travels as
    // `message.path`.
    EXPECT_EQ(requests[0]["files"],
              Json::parse(fmt::format(R"([{{"local_path": "{}"}}])",
                                      (f.state.context.run_folder / "a.csv").string())));
    // The 8 bytes are the length of the text `all fine`, not of the file `daily.md`.
    EXPECT_EQ(f.state.outputs[1].deliveries[0].location, "chat message \"Daily\" (8 bytes)");
    EXPECT_EQ(requests[1]["remote_path"], "posted.md");
    EXPECT_EQ(read_text(f.root / "posted.md"), "contents of daily.md\n");
}

// A stop lets the delivery in progress finish and keeps the later ones from starting, but each of
// those still gets a failed record.
TEST(DeliverOutputs, AStopBetweenDestinations) {
    DeliveryFixture f;
    f.add_profile("share", "filecopy");
    f.add_written("csv", {"a.csv"});
    f.deliver_to("share", "a.csv");
    f.deliver_to("share", "b.csv");
    f.deliver_to("share", "c.csv");
    // The time-out strikes while the first destination's settings are rendered.
    auto resolver = std::make_shared<ConnectionResolver>(*f.state.pool->resolver);
    // Captures the fixture by reference to reach its stop source, which is fine as the resolver is
    // only used inside this test.
    resolver->render_settings = [&](const ConnectionEntry& entry) -> base::Result<Json> {
        f.request.stop.stop(StopReason::timed_out);
        // Returns the settings as usual, so the first destination has all it needs and is
        // delivered although the stop has been set.
        return entry.settings;
    };
    f.state.pool->resolver = resolver;
    auto delivered = deliver_outputs(f.state, 0);
    ASSERT_FALSE(delivered);
    // The destinations `b.csv` and `c.csv` each report the stop, hence 2 of 3 and the same text
    // twice. The code is the time-out's own, not `delivery_failed`.
    EXPECT_EQ(delivered.error(), (RunError{"2 of 3 destinations failed: the run timed out; the run timed out",
                                           DiagnosticCode::run_timed_out}));
    const auto& records = f.state.outputs[0].deliveries;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].status, "delivered");
    EXPECT_EQ(records[2].error, "the run timed out");
    EXPECT_EQ(f.journal_lines().size(), 1u);
}

TEST(DeliverOutputs, ClaimsKeepTwoBindingsOffOneFile) {
    DeliveryFixture f;
    f.add_written("csv", {"a.csv"});
    f.deliver_to("local", "out/a.csv");
    ASSERT_TRUE(deliver_outputs(f.state, 0));

    // Another Binding of the same run (sequential or not) onto the same file, spelled another
    // way and through another profile of the same folder.
    DeliveryFixture g;
    // Copies the shared context together with its pointer to the claims, so `g` sees what `f` has
    // already claimed.
    g.context.shared = f.state.context.shared;
    g.binding.set.name = "eu";
    // Without the same project folder the two paths would lead to different files and nothing
    // would clash.
    g.loaded.project_folder = f.project;
    g.add_profile("box", "local");
    g.add_written("csv", {"a.csv"});
    // `./out//a.csv` resolves to the `out/a.csv` claimed above, under another profile name. The
    // claim must therefore be on the resolved file, not on the text or the profile.
    g.deliver_to("box", "./out//a.csv");
    auto delivered = deliver_outputs(g.state, 0);
    ASSERT_FALSE(delivered);
    EXPECT_EQ(
        delivered.error().message,
        "`daily` delivers to `./out//a.csv` on destination `box` in this run too; Bindings running at once "
        "(`threads:`) need different paths (put the Set or a var in the path)");
    EXPECT_EQ(read_text(f.project / "out/a.csv"), "contents of a.csv\n");
}

// A single file takes the path as it stands. Several files keep the folder part and put their own
// names after it, so `out/latest.txt` becomes `out/a.txt` and `out/b.txt`.
TEST(DeliverOutputs, DeliveryFilePaths) {
    struct Case {
        std::optional<std::string> path;
        std::vector<std::string> files;
        std::vector<std::optional<std::string>> remote;
    };
    // The folder part may end in a slash or a backslash, and the separator stays as written. A
    // path without either leaves the bare file names, and no path at all stays unset.
    for (const Case& c : {Case{"out/latest.txt", {"a.txt"}, {"out/latest.txt"}},
                          Case{"out/latest.txt", {"a.txt", "b.txt"}, {"out/a.txt", "out/b.txt"}},
                          Case{"in\\latest.txt", {"a.txt", "b.txt"}, {"in\\a.txt", "in\\b.txt"}},
                          Case{"latest.txt", {"a.txt", "b.txt"}, {"a.txt", "b.txt"}},
                          Case{std::nullopt, {"a.txt"}, {std::nullopt}}}) {
        std::vector<WrittenOutputFile> files;
        // The files need not exist, since only their names are used; the `/run` folder doesn't
        // show up in any expected path.
        for (const auto& name : c.files) files.push_back({fs::path("/run") / name, std::nullopt});
        std::vector<std::optional<std::string>> remote;
        for (const auto& file : delivery_files(files, ResolvedDestination{"p", Json::object(), {}, c.path}))
            remote.push_back(file.remote_path);
        EXPECT_EQ(remote, c.remote);
    }
}

}  // namespace
}  // namespace kiv
