/*
 * Checks the path functions and the choice of the target folder against real folders and symbolic
 * links in temporary folders. The first tests take the building blocks one at a time: lexical
 * normalising, resolving links, containment, and finding the step where a path leaves a folder.
 * The fixture tests then run resolve_target_path, which picks one source, refuses unusable folders
 * and explains why. The working folder and the environment belong to the whole process, so tests
 * that change the working folder put it back before their temporary folder goes away.
 */
#include "kiv-core/src/target/target_folder.h"

#include <fstream>

#include <gtest/gtest.h>

#include "kiv-core/src/target/target_paths.h"
#include "kiv-core/tests/scoped_environment.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TempFolder;

// Works on the text alone, so none of these paths need exist. A `..` cancels the name before it:
// in "x/../y/./z/" it removes `x`, then the `.` and the last slash go, leaving "y/z". A `..` with
// nothing left to cancel is kept, even after the root: "/.." stays "/..", where std::filesystem's
// lexically_normal would give "/".
TEST(TargetPaths, NormalizesLexically) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/./b", "a/b"},
        {"a/b/..", "a"},
        {"a/b/", "a/b"},
        {"./", ""},
        {"", ""},
        {"x/../y/./z/", "y/z"},
        {"a/../..", ".."},
        {"../..", "../.."},
        {"a/../../b", "../b"},
        {"/..", "/.."},
        {"/a/../../b", "/../b"},
        {"/a//b", "/a/b"},
    };
    // Path equality compares components, and a trailing slash counts as an empty last one, so the
    // "a/b/" row does fail if the slash is kept.
    for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_path(input), fs::path(expected)) << input;
}

TEST(TargetPaths, AbsolutePathResolvesLinksOfTheExistingPart) {
    TempFolder temp;
    // The temporary folder may itself lie behind a link, so expected paths are built on its
    // resolved form.
    fs::path real = fs::canonical(temp.path());
    fs::create_directories(temp / "real/inner");
    fs::create_directory_symlink(real / "real", temp / "link");

    // The link is followed to the folder it names, so the answer holds `real` in place of `link`.
    EXPECT_EQ(absolute_path(temp / "link/inner"), real / "real/inner");
    // Only the part that exists can be resolved; the missing names are put back behind it
    // unchanged.
    EXPECT_EQ(absolute_path(temp / "link/missing/deeper"), real / "real/missing/deeper");
    EXPECT_EQ(absolute_path(temp / "link/inner/../x"), real / "real/x");
    // An empty path stays empty and doesn't turn into the current folder.
    EXPECT_EQ(absolute_path(""), fs::path());
    // Nothing of this path exists below the root, yet `x/..` is still cancelled.
    EXPECT_EQ(absolute_path("/no-such-top/x/.."), fs::path("/no-such-top"));
}

// Takes the folder first and the path second. The answer has three forms: an empty path for the
// folder itself, a relative path for something below it, and nullopt for anything else, so an
// empty path must not be read as "outside".
TEST(TargetPaths, PathInsideComparesWholeComponents) {
    TempFolder temp;
    fs::path real = fs::canonical(temp.path());
    fs::create_directories(temp / "project/sub");
    fs::create_directory_symlink(real / "project", temp / "alias");

    EXPECT_EQ(path_inside(temp / "project", temp / "project"), fs::path());
    // `alias` resolves to `project`, so a path written through the link counts as below the
    // project, even though `new` doesn't exist.
    EXPECT_EQ(path_inside(temp / "project", temp / "alias/sub/new"), fs::path("sub/new"));
    // `projectx` begins with the same letters as `project` but is another component, which a plain
    // prefix test on the strings would miss.
    EXPECT_EQ(path_inside(temp / "project", temp / "projectx"), std::nullopt);
    EXPECT_EQ(path_inside(temp / "project/sub", temp / "project"), std::nullopt);
}

// A folder resolved once answers as absolute_path does for every path below it: through links
// inside and out, dangling ones, names missing or below a file, `..`, and paths not below it.
TEST(TargetPaths, AResolvedFolderAnswersAsAbsolutePath) {
    TempFolder temp;
    const fs::path real = fs::canonical(temp.path());
    fs::create_directories(temp / "base/run/kept");
    fs::create_directories(temp / "outside/deeper");
    fs::create_directory_symlink(real / "outside", temp / "base/run/out");
    // A relative link target is read from the folder that holds the link, so `in` leads to
    // base/run/kept.
    fs::create_directory_symlink("kept", temp / "base/run/in");
    fs::create_symlink(real / "nowhere", temp / "base/dangling");
    std::ofstream(temp / "base/run/file.csv") << "x";
    // Named like a file but leads to a folder outside, so the name alone can't tell what lies
    // behind it.
    fs::create_symlink(real / "outside/deeper", temp / "base/linked.csv");
    fs::create_directory_symlink(real / "base", temp / "alias");

    // The empty name stands for the folder itself: joining it adds only a trailing slash.
    const char* below[] = {"",
                           "run",
                           "run/kept/new/x",
                           "run/out/deeper/x",
                           "run/in/more",
                           "dangling/x",
                           "run/file.csv/x",
                           "run/../run/in",
                           "linked.csv",
                           "missing/a/b"};
    // The folder is resolved once under its own name and once through a link to it; both must give
    // the same answers.
    for (const fs::path& written : {temp / "base", temp / "alias"}) {
        const ResolvedFolder base = resolve_folder(written);
        for (const char* name : below) {
            // Paths are tried as the caller wrote them and below the resolved folder, since a
            // caller may hold either spelling.
            for (const fs::path& path : {written / name, base.real / name}) {
                // The one-argument absolute_path, checked on its own above, serves as the
                // reference, so no expected paths are written out here.
                EXPECT_EQ(absolute_path(base, path), absolute_path(path)) << path;
                EXPECT_EQ(path_inside(base, path), path_inside(written, path)) << path;
            }
        }
        // Paths outside the folder, one of them reached by `..` from inside, must not be answered
        // as if they were below it.
        for (const fs::path& path :
             {temp / "outside/deeper", written / "../outside", fs::path("/no-such-top/x")}) {
            EXPECT_EQ(absolute_path(base, path), absolute_path(path)) << path;
            EXPECT_EQ(path_inside(base, path), path_inside(written, path)) << path;
        }
    }

    // Written relative to the current folder, as a project folder usually is.
    const fs::path before = fs::current_path();
    fs::current_path(temp.path());
    const ResolvedFolder relative = resolve_folder(".");
    for (const char* name : {"base/run/in/x", "alias/run/out", "./base/dangling"})
        EXPECT_EQ(absolute_path(relative, name), absolute_path(name)) << name;
    // Put back before `temp` is destroyed, or later tests would run in a removed folder. The
    // checks in between are EXPECTs, which don't return early, so this line is reached when one
    // fails.
    fs::current_path(before);
}

// Walks the path as written and answers with the first step whose resolved place is outside the
// folder, or nullopt if no step leaves. The links cover three situations: one straight out, one
// that stays inside, and one out that is reached through the inner one.
TEST(TargetPaths, LinkOutOfNamesTheFirstStepThatLeaves) {
    TempFolder temp;
    fs::path real = fs::canonical(temp.path());
    fs::create_directories(temp / "target/run/kept");
    fs::create_directories(temp / "outside/deeper");
    fs::create_directory_symlink(real / "outside", temp / "target/run/out");
    fs::create_directory_symlink(real / "target/run/kept", temp / "target/in");
    fs::create_directory_symlink(real / "outside", temp / "target/run/kept/out");
    const fs::path target = temp / "target";

    EXPECT_EQ(link_out_of(target, target / "run/new/folder"), std::nullopt);
    EXPECT_EQ(link_out_of(target, target / "in/more"), std::nullopt);
    // `run/out` is where the path leaves, so `deeper/x` behind it is not part of the answer.
    EXPECT_EQ(link_out_of(target, target / "run/out/deeper/x"), target / "run/out");
    // Through a link that stays inside, to one that doesn't: the path as written names it.
    EXPECT_EQ(link_out_of(target, target / "in/out/x"), target / "in/out");
    // By its text this path isn't below run/kept, but `in` resolves to that very folder, so
    // nothing leaves.
    EXPECT_EQ(link_out_of(temp / "target/run/kept", temp / "target/in/new"), std::nullopt);
    // A path that isn't below the folder in the first place is its own answer.
    EXPECT_EQ(link_out_of(target, temp / "outside/x"), temp / "outside/x");

    // Written relative to the current folder, as a project's target usually is: the same steps
    // are looked at, and the answer is absolute.
    const fs::path before = fs::current_path();
    fs::current_path(temp.path());
    EXPECT_EQ(link_out_of("./target", "target/run/new/folder"), std::nullopt);
    // The expected path starts with `real`, because the current folder is reported with its links
    // resolved.
    EXPECT_EQ(link_out_of("target", "./target/run/out/deeper/x"), real / "target/run/out");
    EXPECT_EQ(link_out_of("target/", "target/in/out/x"), real / "target/in/out");
    // The folder is itself written with a `..`; it is judged as `target`, and the answer comes
    // without the detour.
    EXPECT_EQ(link_out_of("target/run/..", "target/run/kept/out"), real / "target/run/kept/out");
    fs::current_path(before);
}

// A project with links leading back to itself and out of itself, so that a target path can look
// harmless as text and still reach the project root or its sources.
class ResolveTargetPath : public ::testing::Test {
  protected:
    void SetUp() override {
        // Also creates the project folder, which fs::canonical needs to exist in the lines below.
        fs::create_directories(project_ / "reports");
        fs::create_directories(temp_ / "outside");
        fs::create_directory_symlink(fs::canonical(project_), project_ / "back_home");
        fs::create_directory_symlink(fs::canonical(temp_ / "outside"), project_ / "to_outside");
        // Together with `to_outside` this makes a round trip: to_outside/reports_alias leaves the
        // project and comes back into `reports`.
        fs::create_directory_symlink(fs::canonical(project_ / "reports"), temp_ / "outside/reports_alias");
    }

    TempFolder temp_;
    // Built from temp_, so it must stay declared after it: members are initialised in the order of
    // declaration.
    fs::path project_ = temp_ / "project";
};

// One choice of inputs and its outcome. An absent value and an empty string are different inputs:
// no flag lets the next source decide, while an empty flag is an error.
struct ResolveCase {
    std::optional<std::string> flag;
    std::optional<std::string> variable;
    std::optional<std::string> setting;
    std::string expected;  // the path below the project, "/..." for an absolute one, or "error:..."
};

TEST_F(ResolveTargetPath, ChoosesChecksAndExplains) {
    const std::string outside = (temp_ / "outside/out").string();
    const std::string root = " is the project root; generated files can't mix with the project's sources";
    const std::string url =
        " is a URL; the target path must be a local or mounted path (a Databricks Volume under /Volumes/..., "
        "an NFS/EFS share, a gcsfuse mount). To copy outputs to object storage, deliver them with a "
        "destination";
    const ResolveCase cases[] = {
        {{}, {}, {}, "default:target"},
        {{}, "", {}, "default:target"},
        {{}, "  ", {}, "error:KIV_TARGET_PATH: target path `  ` is empty"},
        {"", "out", {}, "error:--target-path: target path `` is empty"},
        {"flag", "variable", "setting", "flag:flag"},
        {{}, "variable", "setting", "environment:variable"},
        {{}, {}, "setting", "project_setting:setting"},
        {{}, {}, " \t", "error:`target_path` in kiv_project.yml: target path ` \t` is empty"},
        {".", {}, {}, "error:--target-path: target path `.`" + root},
        {"out/../../project", {}, {}, "error:--target-path: target path `out/../../project`" + root},
        {"back_home", {}, {}, "error:--target-path: target path `back_home`" + root},
        {"..",
         {},
         {},
         "error:--target-path: target path `..` contains the project; pick a folder outside it, or one "
         "inside "
         "it such as `target`"},
        {"reports",
         {},
         {},
         "error:--target-path: target path `reports` is inside `reports/`; generated files there would be "
         "read as project files"},
        {"./reports/out",
         {},
         {},
         "error:--target-path: target path `./reports/out` is inside `reports/`; generated files there would "
         "be read as project files"},
        {{},
         {},
         "kiv_deps/x",
         "error:`target_path` in kiv_project.yml: target path `kiv_deps/x` is inside `kiv_deps/`; generated "
         "files there would be read as project files"},
        {"to_outside/reports_alias/x",
         {},
         {},
         "error:--target-path: target path `to_outside/reports_alias/x` is inside `reports/`; generated "
         "files "
         "there would be read as project files"},
        {"reportsx", {}, {}, "flag:reportsx"},
        {"REPORTS", {}, {}, "flag:REPORTS"},
        {"s3://bucket/x", {}, {}, "error:--target-path: target path `s3://bucket/x`" + url},
        {"gs://b", {}, {}, "error:--target-path: target path `gs://b`" + url},
        {"c://x", {}, {}, "flag:c:/x"},
        {"://x", {}, {}, "flag::/x"},
        {"1abc://x", {}, {}, "flag:1abc:/x"},
        {"~user/out", {}, {}, "flag:~user/out"},
        {"to_outside/../out/./x/", {}, {}, "flag:out/x"},
        {"to_outside", {}, {}, "flag:to_outside"},
        {"out dir/Zürich ü", {}, {}, "flag:out dir/Zürich ü"},
        {outside + "/../out", {}, {}, "flag:" + outside},
    };
    for (const ResolveCase& c : cases) {
        // A row without a variable must run with none, or a value from the shell or from an
        // earlier row would win over the setting and the default.
        ScopedEnvironment variable("KIV_TARGET_PATH", c.variable);
        auto resolved = resolve_target_path(project_, c.flag, c.setting);
        std::string got;
        if (!resolved) {
            got = "error:" + resolved.error().message;
        } else {
            // Indexed by the number of the enum value, so the names must stand in the order in
            // which TargetPathSource declares its values.
            static constexpr const char* sources[] = {"flag", "environment", "project_setting", "default"};
            fs::path path = resolved->path;
            // Paths in the project are cut to the part below it, since the temporary folder has
            // another name on each run; others stay absolute.
            if (auto below = lexical_path_inside(project_, path)) path = *below;
            got = std::string(sources[static_cast<int>(resolved->source)]) + ":" + path.string();
        }
        EXPECT_EQ(got, c.expected) << c.flag.value_or("-") << " | " << c.setting.value_or("-");
    }
}

// A project folder named relative to the working folder (`.` above all) is judged as the folder it
// names: `.` of `.` normalises to the empty path, which must not read as a folder around it.
TEST_F(ResolveTargetPath, ARelativeProjectFolderIsJudgedAsTheFolderItNames) {
    const fs::path before = fs::current_path();
    const std::string root = "is the project root; generated files can't mix with the project's sources";
    const std::string around =
        "contains the project; pick a folder outside it, or one inside it such as `target`";
    struct Case {
        fs::path working_folder;
        std::string project, flag, reason;
    };
    // The flag is read from the project folder, not from the working folder: in the last row the
    // process stands in `reports`, the project is `..`, and the flag `.` still means the project
    // root.
    const Case cases[] = {
        {project_, ".", ".", root},
        {project_, ".", "./", root},
        {project_, ".", "..", around},
        {temp_.path(), "project", ".", root},
        {temp_.path(), "project", "..", around},
        {project_ / "reports", "..", ".", root},
    };
    for (const Case& c : cases) {
        fs::current_path(c.working_folder);
        auto resolved = resolve_target_path(c.project, c.flag, std::nullopt);
        // Restored before the ASSERT, which returns from the test on failure and would leave the
        // process in a folder about to be removed.
        fs::current_path(before);
        ASSERT_FALSE(resolved) << c.project << " " << c.flag;
        // The message quotes the flag as it was typed, `./` included, not the path it resolved to.
        EXPECT_EQ(resolved.error().message, "--target-path: target path `" + c.flag + "` " + c.reason)
            << c.project << " " << c.flag;
    }
}

// With no source given, the answer is the project path as passed with `target` joined on. The
// `reports/..` in it must survive: comparing by components, a normalised path would not be equal.
TEST_F(ResolveTargetPath, DefaultIsNeitherCheckedNorNormalized) {
    fs::path odd_project = project_ / "reports/..";
    auto resolved = resolve_target_path(odd_project, std::nullopt, std::nullopt);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, odd_project / "target");
    EXPECT_EQ(resolved->source, TargetPathSource::default_path);
}

// A leading `~` alone or before a slash is replaced by HOME. The home folder isn't created here,
// so it needn't exist.
TEST_F(ResolveTargetPath, TildeLandsInTheHomeFolder) {
    ScopedEnvironment home("HOME", (temp_ / "home").string());
    ScopedEnvironment variable("KIV_TARGET_PATH", std::nullopt);
    EXPECT_EQ(resolve_target_path(project_, "~/kiv/out", {})->path, temp_ / "home/kiv/out");
    EXPECT_EQ(resolve_target_path(project_, "~", {})->path, temp_ / "home");
    // A home folder that is the project itself is refused like any other path.
    ScopedEnvironment project_home("HOME", project_.string());
    // HOME now names the project, so `~` expands to the project root. The check runs on the
    // expanded path, while the message keeps the `~`.
    EXPECT_EQ(resolve_target_path(project_, "~", {}).error().message,
              "--target-path: target path `~` is the project root; generated files can't mix with the "
              "project's sources");
}

// These texts are shown to users: the first three open the error messages above, so changing one
// changes those messages too.
TEST(TargetPathSourceText, NamesEachSource) {
    EXPECT_EQ(target_path_source_text(TargetPathSource::flag), "--target-path");
    EXPECT_EQ(target_path_source_text(TargetPathSource::environment), "KIV_TARGET_PATH");
    EXPECT_EQ(target_path_source_text(TargetPathSource::project_setting), "`target_path` in kiv_project.yml");
    EXPECT_EQ(target_path_source_text(TargetPathSource::default_path), "the default target path");
}

}  // namespace
}  // namespace kiv
