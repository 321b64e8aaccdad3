/*
 * Checks how profiles.yml is found, read, validated and looked up for a run. The first tests load
 * temporary projects and follow the search order from flag to home folder, then the messages and
 * the parsed result. Later ones check references to profiles, the masking of secrets, and the
 * choice of a target, partly on `Profiles` objects built in memory without a load. A failed entry
 * can drop out of the usable profiles while its name still counts as declared, and several tests
 * depend on that difference.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/load/profiles_file.h"
#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

// A project that names the connection profile `warehouse`.
void names_a_profile(TempProject& p) { p.file("kiv_project.yml", "name: p\ndefault_profile: warehouse\n"); }

const char* const defined = "connections:\n  warehouse:\n    targets: {dev: {type: duckdb}}\n";

TEST(ProfilesLocation, FlagThenVariableThenProjectThenHome) {
    TempProject p;
    names_a_profile(p);
    // Two files with equal content lie in different folders, so only the reported origin and path
    // can tell which one was chosen.
    p.file("profiles.yml", defined).file("../elsewhere/profiles.yml", defined);
    // Joins origin, file and findings with blanks, so a load without findings ends in a trailing
    // blank, as the expected texts below do. Each call loads the project afresh and therefore sees
    // the changes made to the environment and the disk since the last one.
    auto origin_of = [&](std::optional<std::filesystem::path> flag) {
        LoadOptions options;
        options.profiles_dir = std::move(flag);
        LoadResult result = p.load(std::move(options));
        return result.project->profiles.origin + " " + result.project->profiles.file + " " +
               p.findings(result);
    };
    const std::string root = p.root().string();
    EXPECT_EQ(origin_of(std::nullopt), "the project directory " + root + "/profiles.yml ");
    // A variable that is set but empty counts as not set, and the search goes on to the project
    // directory.
    p.environment().set("KIV_PROFILES_DIR", "");
    EXPECT_EQ(origin_of(std::nullopt), "the project directory " + root + "/profiles.yml ");
    // The path is kept as given: the expected text still contains `/../elsewhere` and isn't
    // normalized.
    p.environment().set("KIV_PROFILES_DIR", (p.root() / "../elsewhere").string());
    EXPECT_EQ(origin_of(std::nullopt), "KIV_PROFILES_DIR " + root + "/../elsewhere/profiles.yml ");
    // A folder given by the flag is used even without profiles.yml in it.
    EXPECT_EQ(origin_of(p.root() / "reports"),
              "--profiles-dir " + root +
                  "/reports/profiles.yml error[profiles-missing]: the project references "
                  "profiles, but no profiles.yml was found at $TMP/project/reports/profiles.yml "
                  "(from --profiles-dir)");
    // With the variable gone and the project's own file removed, only the home folder is left to
    // search. Both steps are needed, since either one would otherwise win.
    p.environment().unset("KIV_PROFILES_DIR");
    std::filesystem::remove(p.path("profiles.yml"));
    EXPECT_EQ(origin_of(std::nullopt),
              "~/.kiv " + p.home().string() +
                  "/.kiv/profiles.yml error[profiles-missing]: the project references profiles, but no "
                  "profiles.yml "
                  "was found in the project directory or at $TMP/home/.kiv/profiles.yml");
    // The folder has to exist first, because `copy_file` doesn't create parent directories. The
    // same lookup that failed just above now succeeds, with the same origin and path but no
    // finding.
    std::filesystem::create_directories(p.home() / ".kiv");
    std::filesystem::copy_file(p.path("../elsewhere/profiles.yml"), p.home() / ".kiv/profiles.yml");
    EXPECT_EQ(origin_of(std::nullopt), "~/.kiv " + p.home().string() + "/.kiv/profiles.yml ");
}

TEST(ProfilesLocation, ProfilesFolderIsAFolderNotAFile) {
    TempProject p;
    names_a_profile(p);
    // A directory with the right name must not satisfy the search in the project, so the origin
    // falls through to the home folder.
    p.folder("profiles.yml");
    LoadResult result = p.load();
    EXPECT_EQ(result.project->profiles.origin, "~/.kiv");
    // This call is given no project, yet it has to arrive at the temporary home. With an explicit
    // folder, the result is that folder itself, without `.kiv` added.
    EXPECT_EQ(user_profiles_dir(std::nullopt), p.home() / ".kiv");
    EXPECT_EQ(user_profiles_dir(std::filesystem::path("/x")), std::filesystem::path("/x"));
}

// The findings of loading a project with this profiles.yml.
std::string profiles_findings(const std::string& profiles) {
    TempProject p;
    // The project refers to no profile, so findings about missing or undefined profiles can't mix
    // with those about the file's content.
    p.file("kiv_project.yml", "name: p\n");
    p.file("profiles.yml", profiles);
    return p.load_findings();
}

TEST(ProfilesFile, EveryMessageOfTheFile) {
    struct Case {
        // The full content of profiles.yml, written byte for byte; one case holds a lone `\xe9` to
        // make the file invalid UTF-8.
        std::string profiles;
        // The complete expected output, with several findings joined by line breaks; empty when
        // the file is accepted.
        std::string findings;
    };
    const std::string file = "$TMP/project/profiles.yml";
    const Case cases[] = {
        {"", ""},
        {"# only a comment\n", ""},
        {"- a\n", "error[invalid-profiles]: " + file +
                      ": profiles.yml must be a map with `connections:` and/or `destinations:`"},
        {"connections: [x\n", "error[yaml-syntax]: " + file +
                                  ":2: invalid YAML: did not find expected ',' or ']' while parsing a flow "
                                  "sequence"},
        {"x: caf\xe9\n",
         "error[io-error]: " + file + ": cannot read file: stream did not contain valid UTF-8"},
        {std::string(defined) + "extra: 1\n",
         "error[invalid-profiles]: " + file +
             ":4: unknown profiles.yml section `extra`; profiles go under `connections:` or `destinations:`"},
        {"sources:\n  warehouse:\n    targets: {dev: {type: duckdb}}\n",
         "warning[profiles-sources-renamed]: " + file +
             ":1: `sources:` in profiles.yml is now `connections:` (KIV 0.2); rename it. `sources:` still "
             "works in "
             "0.2.x"},
        {std::string(defined) + "sources: {}\n",
         "error[invalid-profiles]: " + file +
             ":4: profiles.yml has both `connections:` and `sources:`; `sources:` is the old name of "
             "`connections:`, "
             "so move its profiles under `connections:`"},
        {"connections: [warehouse]\n",
         "error[invalid-profiles]: " + file + ":1: `connections` must be a map of profile names"},
        {"connections:\n  warehouse: 3\n",
         "error[invalid-profile]: " + file +
             ":2: connection profile `warehouse` must be a map with `targets`"},
        {"connections:\n  warehouse:\n    target: ' '\n    targets: {dev: {type: duckdb}}\n",
         "error[invalid-profile]: " + file +
             ":3: connection profile `warehouse`: `target` must be the name of one of its `targets`"},
        {"connections:\n  warehouse:\n    outputs: {dev: {type: duckdb}}\n",
         "error[invalid-profile]: " + file +
             ":2: connection profile `warehouse` needs a map of named `targets` (`outputs:` is now "
             "`targets:`)"},
        {"connections:\n  warehouse:\n    targets: [dev]\n",
         "error[invalid-profile]: " + file +
             ":2: connection profile `warehouse` needs a map of named `targets`"},
        {"connections:\n  warehouse:\n    targets:\n      dev: {deliver: false}\n",
         "error[invalid-profile]: " + file +
             ":4: target `dev` of connection profile `warehouse`: `deliver: false` is only for destinations; "
             "a "
             "connection entry needs a `type`"},
        {"connections:\n  warehouse:\n    targets:\n      dev: {host: x}\n      prod: 3\n",
         "error[invalid-profile]: " + file +
             ":4: target `dev` of connection profile `warehouse` has no `type`\n"
             "error[invalid-profile]: " +
             file + ":5: target `prod` of connection profile `warehouse` has no `type`"},
        {"connections:\n  warehouse:\n    target: prod\n    targets: {dev: {type: duckdb}, test: {type: "
         "duckdb}}\n",
         "error[invalid-profile]: " + file +
             ":3: connection profile `warehouse`: `target: prod` isn't one of its targets (dev, test)"},
        {std::string(defined) + "destinations:\n  mail:\n    targets:\n      dev: {deliver: false, to: x}\n"
                                "      prod: {deliver: true}\n      test: {deliver: 'false'}\n",
         "error[invalid-profile]: " + file +
             ":7: target `dev` of destination profile `mail`: `deliver: false` takes no other settings: the "
             "entry "
             "delivers nowhere\n"
             "error[invalid-profile]: " +
             file +
             ":8: target `prod` of destination profile `mail`: `deliver` can only be `false` (an entry that "
             "delivers "
             "just has a `type`)\n"
             "error[invalid-profile]: " +
             file +
             ":9: target `test` of destination profile `mail`: `deliver` can only be `false` (an entry that "
             "delivers "
             "just has a `type`)"},
        {"destinations: 3\n",
         "error[invalid-profiles]: " + file + ":1: `destinations` must be a map of profile names"},
    };
    // The input is printed on failure, since the cases have no names and all run in one test.
    for (const Case& c : cases) EXPECT_EQ(profiles_findings(c.profiles), c.findings) << c.profiles;
}

TEST(ProfilesFile, ProfilesAsRead) {
    TempProject p;
    // `warehouse` has a valid default target and an unknown key `other`, `broken` has a target
    // without a `type`, and `mail` mixes an entry that delivers nowhere with a normal one.
    p.file("kiv_project.yml", "name: p\n")
        .file(
            "profiles.yml",
            "connections:\n  warehouse:\n    target: prod\n    other: ignored\n    targets:\n"
            "      dev: {host: a, type: duckdb, port: 1, path: x}\n      prod: {type: postgres}\n"
            "  broken:\n    targets: {dev: {}}\n"
            "destinations:\n  mail:\n    targets:\n      prod: {deliver: false}\n      dev: {type: smtp}\n");
    LoadResult result = p.load();
    ASSERT_TRUE(result.project);
    const Profiles& profiles = result.project->profiles;
    // `found` is set when the file exists, in contrast to `file`, which names a path even when
    // nothing was found there.
    EXPECT_EQ(profiles.found, p.path("profiles.yml"));
    // `broken` has no usable target and is dropped, leaving one connection. The size is asserted
    // before `at`, which would throw for a name that isn't there.
    ASSERT_EQ(profiles.connections.size(), 1U);
    const Profile& warehouse = profiles.connections.at("warehouse");
    EXPECT_EQ(warehouse.target, "prod");
    // Taking `type` out moves the last setting into its place.
    EXPECT_EQ(warehouse.targets.at("dev").type, "duckdb");
    // The keys were written as host, type, port, path. Removing `type` puts `path` in the second
    // place, which gives host, path, port rather than the written order.
    EXPECT_EQ(warehouse.targets.at("dev").settings.dump(), R"({"host":"a","path":"x","port":1})");
    EXPECT_EQ(profiles.declared_connections,
              (std::map<std::string, std::uint64_t>{{"broken", 8}, {"warehouse", 2}}));
    // An entry with `deliver: false` is stored as a bare target name in `nowhere`, because it has
    // no type or settings to keep.
    EXPECT_EQ(profiles.destinations.at("mail").nowhere, std::set<std::string>{"prod"});
    EXPECT_EQ(profiles.destinations.at("mail").targets.at("dev").type, "smtp");
}

TEST(ProfileReferences, UndefinedNamesOnceAtTheirFirstPlace) {
    TempProject p;
    p.file("kiv_project.yml",
           "name: p\ndefault_profile: warehouse\nreports:\n  sales: {+profile: warehouse}\n"
           "  eu: {+profile: '{{ var(\"db\") }}'}\n  us: {+profile: dropped}\n")
        .folder("reports/sales")
        .folder("reports/eu")
        .folder("reports/us")
        .file("profiles.yml", "sources:\n  dropped: 3\n");
    // The message names `sources:` because this file uses the old section name; a reader is sent
    // to the section that is really there.
    EXPECT_EQ(
        p.load_findings(),
        "error[unknown-profile]: kiv_project.yml:2: connection profile `warehouse` isn't defined under "
        "`sources:` in $TMP/project/profiles.yml\n"
        "warning[profiles-sources-renamed]: $TMP/project/profiles.yml:1: `sources:` in profiles.yml is now "
        "`connections:` (KIV 0.2); rename it. `sources:` still works in 0.2.x\n"
        "error[invalid-profile]: $TMP/project/profiles.yml:2: connection profile `dropped` must be a map "
        "with "
        "`targets`");
}

TEST(ProfileReferences, LocalDestinationIsBuiltInButCountsAsAReference) {
    Profiles profiles;
    // `found` stays unset here, which stands for a search that ended without a file; `file` is
    // only the last place tried.
    profiles.file = "/h/.kiv/profiles.yml";
    profiles.origin = "~/.kiv";
    ProfileRefs refs;
    // `local` needs no definition, yet a reference to it is enough to report that profiles.yml is
    // missing.
    note_destination_profile(refs, "local", std::filesystem::path("reports/r.yml"));
    Diagnostics missing;
    check_profile_references(profiles, refs, missing);
    ASSERT_EQ(missing.size(), 1U);
    EXPECT_EQ(diagnostic_text(missing.entries()[0]),
              "error[profiles-missing]: the project references profiles, but no profiles.yml was found in "
              "the project "
              "directory or at /h/.kiv/profiles.yml");
    // Once a file is found, `local` is accepted without an entry in it. `refs` still holds that
    // earlier reference, so the single finding below shows that only `mail` is unknown.
    profiles.found = "/h/.kiv/profiles.yml";
    note_destination_profile(refs, "mail", std::filesystem::path("reports/r.yml"));
    // A fresh collection, so that the finding of the first check isn't counted again.
    Diagnostics unknown;
    check_profile_references(profiles, refs, unknown);
    ASSERT_EQ(unknown.size(), 1U);
    EXPECT_EQ(diagnostic_text(unknown.entries()[0]),
              "error[unknown-profile]: reports/r.yml: destination profile `mail` isn't defined under "
              "`destinations:` "
              "in /h/.kiv/profiles.yml");
}

TEST(ProfileSecrets, SettingsUnderSecretKeysAreRegisteredWhenTheFileIsRead) {
    TempProject p;
    // One variable feeds a key that holds a secret and the other an ordinary key, both through
    // `env_var`. This separates masking by key from masking of anything that comes from the
    // environment.
    p.environment()
        .set("KIV_TEST_PG_PASSWORD", "s3cr3t-from-env")
        .set("KIV_TEST_HOST", "db.internal.example");
    p.file("kiv_project.yml", "name: p\n")
        .file("profiles.yml",
              "connections:\n  warehouse:\n    targets:\n      dev:\n        type: postgres\n"
              "        password: \"{{ env_var('KIV_TEST_PG_PASSWORD') }}\"\n"
              "        host: \"{{ env_var('KIV_TEST_HOST') }}\"\n        api_key: literal-key-1234\n"
              "        url: postgres://me:url-pass-5678@db/x\n");
    // The store is reached without going through the project, so the result of the load can be
    // ignored: registering the secrets is the effect under test.
    SecretStore& store = secret_store();
    p.load();
    // The value is registered as rendered, after `env_var` has been replaced, since that is the
    // text which could turn up in output.
    EXPECT_EQ(store.mask_text("a s3cr3t-from-env b").view(), "a ***** b");
    // A literal under a secret key is masked too, and so is the password inside a URL, although
    // `url` as a whole isn't replaced.
    EXPECT_EQ(store.mask_text("literal-key-1234 and url-pass-5678").view(), "***** and *****");
    // `host` isn't a secret key, so its value stays readable even though it came from a variable.
    EXPECT_FALSE(store.mask_text("db.internal.example").changed());
}

TEST(ProfileLookup, EntryForTheRunsTarget) {
    Profiles profiles;
    Profile warehouse;
    // Differs from the `dev` that a run uses by default, so the checks below can tell which of the
    // two was applied.
    warehouse.target = "prod";
    warehouse.targets["dev"] = ProfileTarget{"duckdb"};
    warehouse.targets["prod"] = ProfileTarget{"postgres"};
    profiles.connections["warehouse"] = warehouse;
    Profile mail;
    mail.targets["dev"] = ProfileTarget{"smtp"};
    // `mail` has `prod` only as an entry that delivers nowhere; it has no `ProfileTarget` under
    // that name.
    mail.nowhere.insert("prod");
    profiles.destinations["mail"] = mail;

    // Turns each outcome of the lookup into a word. The alternatives are tested one by one, and
    // whatever remains is reported as `no profile`, so a new alternative in the variant would end
    // up there unnoticed.
    auto type_of = [&](ProfileRole role, std::string_view name) -> std::string {
        ProfileLookup found = find_profile(profiles, role, name);
        if (auto* entry = std::get_if<ProfileEntryFound>(&found)) return entry->entry->type;
        if (std::holds_alternative<ProfileDeliversNowhere>(found)) return "nowhere";
        if (std::holds_alternative<ProfileNoEntry>(found)) return "no entry";
        return "no profile";
    };
    EXPECT_EQ(type_of(ProfileRole::connection, "warehouse"), "postgres");  // its own default target
    // `mail` sets no default target of its own, so the run's `dev` applies.
    EXPECT_EQ(type_of(ProfileRole::destination, "mail"), "smtp");
    // Nothing defines `local`, and it still resolves, but only as a destination. The next two
    // checks show that the roles are kept apart: neither `local` nor `mail` exists as a
    // connection.
    EXPECT_EQ(type_of(ProfileRole::destination, "local"), "local");
    EXPECT_EQ(type_of(ProfileRole::connection, "local"), "no profile");
    EXPECT_EQ(type_of(ProfileRole::connection, "mail"), "no profile");

    // A target chosen for the run goes before the profile's own one: `warehouse` moves from `prod`
    // to `dev`, and so from postgres to duckdb.
    profiles.target = RunTarget{"dev", RunTargetSource::flag};
    EXPECT_EQ(type_of(ProfileRole::connection, "warehouse"), "duckdb");
    profiles.target = RunTarget{"prod", RunTargetSource::environment};
    EXPECT_EQ(type_of(ProfileRole::destination, "mail"), "nowhere");
    // `staging` is in neither `targets` nor `nowhere`. That is a different outcome from `nowhere`,
    // so a missing entry can't silently turn off a delivery.
    profiles.target = RunTarget{"staging", RunTargetSource::environment};
    EXPECT_EQ(type_of(ProfileRole::destination, "mail"), "no entry");
    // The entries listed combine both containers: `dev` comes from `targets` and `prod` from
    // `nowhere`. The message also says where the target's name came from, here the environment.
    EXPECT_EQ(
        select_profile_target(profiles, ProfileRole::destination, "mail"),
        "destination `mail` has no `staging` entry (it has: dev, prod); `staging` comes from KIV_TARGET. To "
        "deliver nowhere on `staging`, add `staging: {deliver: false}` to its `targets:`");
    // The advice to deliver nowhere is missing for a connection, since `deliver: false` is only
    // valid for destinations.
    profiles.target = RunTarget{"qa", RunTargetSource::flag};
    EXPECT_EQ(select_profile_target(profiles, ProfileRole::connection, "warehouse"),
              "connection `warehouse` has no `qa` entry (it has: dev, prod); `qa` comes from --target");

    // A declared `local` destination is looked up like any other.
    Profile local;
    local.targets["prod"] = ProfileTarget{"s3"};
    profiles.destinations["local"] = local;
    // Back to the default target `dev`. The declared `local` has only `prod`, and the built-in one
    // doesn't step in for the missing entry.
    profiles.target = RunTarget{};
    EXPECT_EQ(type_of(ProfileRole::destination, "local"), "no entry");
    EXPECT_EQ(
        select_profile_target(profiles, ProfileRole::destination, "local"),
        "destination `local` has no `dev` entry (it has: prod); `dev` comes from the default. To deliver "
        "nowhere on `dev`, add `dev: {deliver: false}` to its `targets:`");
    // Leaves `target: prod` pointing at an entry that no longer exists. The message names the
    // profile's `target:` as the origin instead of falling back to `dev`.
    profiles.connections["warehouse"].targets.erase("prod");
    EXPECT_EQ(select_profile_target(profiles, ProfileRole::connection, "warehouse"),
              "connection `warehouse` has no `prod` entry (it has: dev); `prod` comes from its `target:`");
    // An undefined profile is handled as one without entries, which gives an empty list and the
    // default target.
    EXPECT_EQ(select_profile_target(profiles, ProfileRole::connection, "nothing"),
              "connection `nothing` has no `dev` entry (it has: ); `dev` comes from the default");
}

}  // namespace
}  // namespace kiv::testing
