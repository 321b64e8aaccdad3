// The whole update against a fake GitHub: what a copy from a release archive does and prints,
// the commands printed for copies that package managers installed, the refusals that come
// before anything is asked of the network, and what a build without a release key refuses.

#include "kiv-core/src/update/self_update.h"

#include <gtest/gtest.h>

#include "kiv-core/src/plugins/signing_key.h"
#include "kiv-core/tests/update/update_fixture.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

// Each test puts a copy somewhere under the root, serves a list of releases, and compares what
// update() printed, its exit code and the files left on disk. The copy's path, its receipt and the
// toolchain's record decide whether it replaces itself, gets a command printed or is refused. The
// settings are shared by all updates in a test, so a changed running version, executable or key
// stays until it is set again. The running version comes from the settings and not from the
// installed script, which lets one copy play several versions. An asset count of 0 shows that
// nothing was downloaded.
class SelfUpdateTest : public UpdateTest {
  protected:
    // Releases 0.4.2, 0.4.4, 0.4.5 and 0.0.1-alpha-12, a draft 0.9.0 and a plugin's tag.
    void serve_releases() {
        // Higher than every other version here, so if drafts counted, 0.9.0 would be offered
        // everywhere.
        TestRelease draft = published_release("0.9.0");
        draft.draft = true;
        // The expected newest release, 0.4.5, stands neither first nor last, so taking either end
        // of the list would fail.
        serve({draft,
               published_release("0.4.5"),
               {.tag = "duckdb-v1.0.0"},
               published_release("0.4.4"),
               published_release("0.4.2"),
               published_release("0.0.1-alpha-12")});
    }
};

TEST_F(SelfUpdateTest, ReleaseCopyChecksThenUpdatesItself) {
    // The extra field makes this receipt differ from the release's own, so the comparison at the
    // end can tell that it was replaced.
    const fs::path executable = install_copy("bin/kiv", release_receipt(", \"copy\": \"old\""));
    fs::permissions(executable, static_cast<fs::perms>(0751));
    serve_releases();

    // The second argument asks for the check alone: it reads the listing, fetches no asset and
    // leaves the program as it is.
    const UpdateRun check = update(std::nullopt, true);
    EXPECT_EQ(check.printed, "Update available: 0.4.4 → 0.4.5, run `kiv system update`\n");
    EXPECT_EQ(check.errors, "");
    EXPECT_EQ(check.exit_code, 0);
    EXPECT_EQ(asset_requests(), 0u);
    EXPECT_EQ(run_program(executable), "kiv 0.4.4\n");

    // The same copy is now really updated, so the earlier check must have left it in a state that
    // can be.
    const UpdateRun updated = update();
    EXPECT_EQ(updated.printed,
              "Updated kiv from 0.4.4 to 0.4.5\n"
              "Release notes: https://github.test/kiv-test/kiv/releases/tag/v0.4.5\n"
              "Plugins aren't updated; run `kiv plugin update <plugin>` in a project to update them.\n");
    EXPECT_EQ(updated.errors, "");
    EXPECT_EQ(updated.exit_code, 0);
    EXPECT_EQ(run_program(executable), "kiv 0.4.5\n");
    EXPECT_EQ(fs::status(executable).permissions() & fs::perms::all, static_cast<fs::perms>(0751));
    EXPECT_EQ(read_file(executable.parent_path() / "kiv-receipt.json"), release_receipt());
    EXPECT_EQ(entries(executable.parent_path()), (std::set<std::string>{"kiv", "kiv-receipt.json"}));
}

// No case in the table replaces anything, so they can share one copy. The downgrade comes after
// the loop because it does change the program.
TEST_F(SelfUpdateTest, ReleaseCopyOutcomes) {
    struct Case {
        const char* running;
        std::optional<std::string> version;
        bool check;
        std::string printed;
        std::string errors;
        int exit_code;
    };
    // An older release asked for by name is "Available", not an "Update available", and the
    // suggested command repeats the tag as it was typed. Without a request, a copy newer than
    // every release, such as 0.6.0, counts as the latest and isn't taken back to 0.4.5.
    const std::vector<Case> cases = {
        {"0.4.4", "v0.4.2", true, "Available: 0.4.4 → 0.4.2, run `kiv system update v0.4.2`\n", "", 0},
        {"0.4.5", std::nullopt, true, "kiv 0.4.5 is the latest version\n", "", 0},
        {"0.4.5", std::nullopt, false, "kiv 0.4.5 is the latest version\n", "", 0},
        {"0.4.5", "0.4.5", false, "kiv 0.4.5 is already installed\n", "", 0},
        {"0.6.0", std::nullopt, false, "kiv 0.6.0 is the latest version\n", "", 0},
        {"0.4.4", "9.9.9", false, "",
         "there's no kiv release 9.9.9; see https://github.test/kiv-test/kiv/releases\n", 1},
    };
    const fs::path executable = install_copy("bin/kiv");
    serve_releases();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.running) + " " + c.version.value_or("(newest)") +
                     (c.check ? " --check" : ""));
        // Only the reported version changes. The script on disk goes on printing 0.4.4, which the
        // check after the loop expects.
        settings.running_version = c.running;
        const UpdateRun run = update(c.version, c.check);
        EXPECT_EQ(run.printed, c.printed);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_code, c.exit_code);
    }
    EXPECT_EQ(asset_requests(), 0u);
    EXPECT_EQ(run_program(executable), "kiv 0.4.4\n");

    // Set outright, so the downgrade doesn't depend on which case came last.
    settings.running_version = "0.4.4";
    // Naming an older release installs it; without a name, an update never goes backwards.
    const UpdateRun downgraded = update("0.4.2");
    EXPECT_TRUE(downgraded.printed.starts_with("Downgraded kiv from 0.4.4 to 0.4.2\n")) << downgraded.printed;
    EXPECT_EQ(run_program(executable), "kiv 0.4.2\n");
}

TEST_F(SelfUpdateTest, AFailedInstallationSaysTheOldCopyIsUntouched) {
    const fs::path executable = install_copy("bin/kiv");
    TestRelease wrong = published_release("0.4.5");
    wrong.assets["SHA256SUMS"] = std::string(64, '0') + "  " + archive_name("0.4.5") + "\n";
    // Signed again after the list was changed. With the old signature the update would stop there
    // and never compare the digest.
    wrong.assets["SHA256SUMS.minisig"] = list_signature(wrong.assets["SHA256SUMS"]);
    serve({wrong});
    const UpdateRun run = update();
    EXPECT_EQ(run.printed, "");
    // The expected digest comes from building the zip a second time, so release_zip must give the
    // same bytes on every call. The closing sentence is added to the installer's error by the
    // update itself.
    EXPECT_EQ(run.errors, "the update failed: " + archive_name("0.4.5") +
                              " doesn't match its SHA256SUMS entry (expected " + std::string(64, '0') +
                              ", got " + digest::sha256_hex(release_zip("0.4.5")) +
                              "). Your existing kiv (0.4.4) is untouched.\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run_program(executable), "kiv 0.4.4\n");
    EXPECT_EQ(entries(executable.parent_path()), (std::set<std::string>{"kiv", "kiv-receipt.json"}));
}

// A build without a release signing key tells of a newer release and installs none: its key is
// the refusal that `release_signing_key` gives for the empty key text.
TEST_F(SelfUpdateTest, WithoutAReleaseKeyNoReleaseIsInstalled) {
    const fs::path executable = install_copy("bin/kiv");
    serve_releases();
    // Takes the place of the fixture's key. Nothing else changes, so any difference from a normal
    // update comes from the key.
    settings.release_key = signing_key_from_text("", SignedDownloads::releases);
    // Telling of a newer release needs only the listing, so a check works and exits with 0 even
    // without a key.
    const UpdateRun check = update(std::nullopt, true);
    EXPECT_EQ(check.printed, "Update available: 0.4.4 → 0.4.5, run `kiv system update`\n");
    EXPECT_EQ(check.exit_code, 0);
    const UpdateRun refused = update();
    EXPECT_EQ(refused.printed, "");
    EXPECT_EQ(
        refused.errors,
        "this kiv was built without a release signing key (KIV_RELEASE_SIGNING_KEY), so it can't tell a "
        "genuine release and installs none. Your existing kiv (0.4.4) is untouched.\n");
    EXPECT_EQ(refused.exit_code, 1);
    // The refusal comes before the checksum list or the archive is asked for.
    EXPECT_EQ(asset_requests(), 0u);
    EXPECT_EQ(run_program(executable), "kiv 0.4.4\n");
    EXPECT_EQ(entries(executable.parent_path()), (std::set<std::string>{"kiv", "kiv-receipt.json"}));
}

// Four updates that each fail for a different reason: a copy of unknown origin, an executable that
// doesn't exist, a listing that can't be fetched and a listing without releases.
TEST_F(SelfUpdateTest, RefusalsBeforeTheNetworkAndWithoutIt) {
    // Without a receipt, and outside the folders of the known package managers, nothing tells
    // where this copy came from.
    const fs::path executable = install_copy("bin/kiv", std::nullopt);
    // Releases are on offer, so the missing listing request is the refusal's doing and not for
    // want of a server.
    serve_releases();
    const UpdateRun unrecognised = update();
    EXPECT_EQ(unrecognised.errors,
              "can't update this kiv (" + executable.string() +
                  "): it wasn't installed from a KIV release (it's a local build, an install from a source "
                  "checkout or a copied executable), so it isn't replaced.\n"
                  "  Install a copy that updates, one of:\n"
                  "    curl -fsSL https://github.test/kiv-test/kiv/releases/latest/download/install.sh | sh\n"
                  "    pip install kiv-cli   (or: uv tool install kiv-cli, pipx install kiv-cli)\n"
                  "    " +
                  toolchain_installer().install_command +
                  "\n"
                  "    on Windows, unpack kiv-<version>-windows-<arch>.zip from "
                  "https://github.test/kiv-test/kiv/releases\n");
    EXPECT_EQ(unrecognised.exit_code, 1);
    EXPECT_EQ(listing_requests(), 0u);

    // Only the settings point to this path. The error is about finding the running program, and
    // comes before any question of who installed it.
    settings.executable = root() / "missing" / "kiv";
    const UpdateRun missing = update();
    EXPECT_EQ(missing.errors, "can't find the running kiv: No such file or directory\n");
    EXPECT_EQ(missing.exit_code, 1);

    // Installed again, now with the default receipt, which makes it a release copy. This also
    // points the settings back to an executable that exists, so the update gets as far as the
    // network.
    install_copy("bin/kiv");
    serve_routes({{listing_target(), {FakeResponse{.status = 404}}}});
    const UpdateRun unreachable = update();
    // The start and the end are compared apart because the address between them depends on where
    // the fake server listens.
    EXPECT_TRUE(unreachable.errors.starts_with(
        "can't reach GitHub Releases to check for a newer kiv: can't download "))
        << unreachable.errors;
    EXPECT_TRUE(unreachable.errors.ends_with(": HTTP 404. Nothing was changed.\n")) << unreachable.errors;
    EXPECT_EQ(unreachable.exit_code, 1);

    // The listing now arrives but is empty, which has its own message instead of counting as up to
    // date.
    serve({});
    const UpdateRun none = update();
    EXPECT_EQ(none.errors, "no release of kiv-test/kiv found on GitHub Releases\n");
    EXPECT_EQ(none.exit_code, 1);
}

TEST_F(SelfUpdateTest, PackageManagerCopiesGetTheirCommandPrinted) {
    // The same receipt serves uv, pipx and pip, so it is the path of the copy that tells these
    // three apart.
    const std::string pypi = R"({"schema": 1, "source": "pypi"})";
    // Expected only for the copies from the Python index; those of the other installers print no
    // such note.
    const std::string pin_note =
        "If kiv-cli is pinned in a project's or Databricks job's dependencies, bump the pin there too.\n";
    const std::string label = toolchain_installer().name;
    struct Case {
        fs::path executable;
        std::optional<std::string> receipt;
        std::optional<std::string> version;
        std::string printed;  // "{root}" stands for the root
        int exit_code;
    };
    // Asking for a version changes the command: uv and pipx go from an upgrade to a forced install
    // of that version, written the Python index's way, so 0.0.1-alpha-12 becomes 0.0.1a12. In a
    // virtual environment the pip command names that environment's own python, and elsewhere plain
    // python. A printed command gives exit code 1 because kiv itself is still old; a version
    // already installed gives 0.
    const std::vector<Case> cases = {
        {"uv/tools/kiv-cli/bin/kiv", pypi, "0.0.1-alpha-12",
         "kiv is installed with uv. Available: 0.4.4 → 0.0.1-alpha-12. Update it with:\n"
         "  uv tool install --force kiv-cli==0.0.1a12\n" +
             pin_note,
         1},
        {"uv/tools/kiv-cli/bin/kiv", pypi, std::nullopt,
         "kiv is installed with uv. Update available: 0.4.4 → 0.4.5. Update it with:\n  uv tool upgrade "
         "kiv-cli\n" +
             pin_note,
         1},
        {"pipx/venvs/kiv-cli/bin/kiv", pypi, "0.4.5",
         "kiv is installed with pipx. Update available: 0.4.4 → 0.4.5. Update it with:\n"
         "  pipx install --force kiv-cli==0.4.5\n" +
             pin_note,
         1},
        {"pipx/venvs/kiv-cli/bin/kiv", pypi, std::nullopt,
         "kiv is installed with pipx. Update available: 0.4.4 → 0.4.5. Update it with:\n  pipx upgrade "
         "kiv-cli\n" +
             pin_note,
         1},
        {"venv/lib/python3.12/site-packages/kiv/bin/kiv", pypi, std::nullopt,
         "kiv is installed with pip. Update available: 0.4.4 → 0.4.5. Update it with:\n"
         "  {root}/venv/bin/python -m pip install -U kiv-cli\n" +
             pin_note,
         1},
        {"pip/kiv", pypi, "v0.4.2",
         "kiv is installed with pip. Available: 0.4.4 → 0.4.2. Update it with:\n"
         "  python -m pip install kiv-cli==0.4.2\n" +
             pin_note,
         1},
        {"Cellar/kiv/0.4.4/bin/kiv", std::nullopt, std::nullopt,
         "kiv is installed with Homebrew. Update available: 0.4.4 → 0.4.5. Update it with:\n  brew upgrade "
         "kiv\n",
         1},
        {"Cellar/kiv/0.4.4/bin/kiv", std::nullopt, "0.4.2",
         "kiv is installed with Homebrew. Available: 0.4.4 → 0.4.2. Update it with:\n"
         "  brew upgrade kiv (Homebrew installs only the formula's current version)\n",
         1},
        {"scoop/apps/kiv/current/kiv", std::nullopt, "0.4.5",
         "kiv is installed with Scoop. Update available: 0.4.4 → 0.4.5. Update it with:\n  scoop install "
         "kiv@0.4.5\n",
         1},
        {"scoop/apps/kiv/current/kiv", std::nullopt, std::nullopt,
         "kiv is installed with Scoop. Update available: 0.4.4 → 0.4.5. Update it with:\n  scoop update "
         "kiv\n",
         1},
        {"toolchain/bin/kiv", std::nullopt, std::nullopt,
         "kiv is installed with " + label + ". Update available: 0.4.4 → 0.4.5. Update it with:\n  " +
             pinned_install_command(toolchain_installer(), "0.4.5") + "\n",
         1},
        {"Cellar/kiv/0.4.4/bin/kiv", std::nullopt, "0.4.4",
         "kiv 0.4.4 is already installed (installed with Homebrew)\n", 0},
        {"toolchain/bin/kiv", std::nullopt, "0.4.4",
         "kiv 0.4.4 is already installed (installed with " + label + ")\n", 0},
    };
    serve_releases();
    // The copy under toolchain/bin has no receipt, so this record, which lists kiv among the
    // installed programs, is what ties it to its installer. It is written once for both toolchain
    // cases.
    write_file(
        root() / "toolchain" / toolchain_installer().record_file,
        toolchain_record("kiv-cli 0.4.4 (" + toolchain_installer().registry_sources[0] + ")", R"(["kiv"])"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable.string() + " " + c.version.value_or("(newest)"));
        const fs::path executable = install_copy(c.executable, c.receipt);
        // The pip command names this interpreter. An empty file will do, since the command is
        // printed and never run.
        write_file(root() / "venv" / "bin" / "python", "");
        std::string printed = c.printed;
        // The root is known only at run time, so the table holds a placeholder; 6 is the length of
        // "{root}".
        if (const std::size_t at = printed.find("{root}"); at != std::string::npos)
            printed.replace(at, 6, root().string());
        // With and without the check the text is the same, as neither replaces the copy. Only the
        // exit code differs: a check gives 0 even where the plain update gives 1.
        for (const bool check : {false, true}) {
            const UpdateRun run = update(c.version, check);
            EXPECT_EQ(run.printed, printed);
            EXPECT_EQ(run.errors, "");
            EXPECT_EQ(run.exit_code, check ? 0 : c.exit_code);
        }
        // Whatever was printed, the copy of a package manager must be left for that manager to
        // replace.
        EXPECT_EQ(run_program(executable), "kiv 0.4.4\n");
    }
    EXPECT_EQ(asset_requests(), 0u);

    // A copy that is up to date or newer than every release, without a version asked for.
    settings.running_version = "0.4.5";
    // Installed anew because the last case of the table left the settings pointing to the
    // toolchain's copy.
    install_copy("uv/tools/kiv-cli/bin/kiv", pypi);
    EXPECT_EQ(update().printed, "kiv 0.4.5 is the latest version (installed with uv)\n");
    // No release is this high, so a copy ahead of the listing gets the same answer as one that is
    // level with it, and no command.
    settings.running_version = "0.6.0";
    const UpdateRun newer = update();
    EXPECT_EQ(newer.printed, "kiv 0.6.0 is the latest version (installed with uv)\n");
    EXPECT_EQ(newer.exit_code, 0);
}

}  // namespace
}  // namespace kiv::testing
