// Git packages installed with the system's git from repositories the tests make, reached by
// file:// addresses; git reads none of the machine's configuration.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

#include "kiv-core/src/packages/git_package.h"
#include "kiv-core/src/packages/install.h"
#include "kiv-core/src/packages/lock_file.h"
#include "kiv-core/src/packages/package_tree.h"
#include "kiv-core/src/packages/run_git.h"
#include "kiv-core/tests/scoped_environment.h"
#include "kiv-core/tests/temp_folder.h"
#include "lib/os/run_collecting.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::entries;
using testing::read_file;
using testing::ScopedEnvironment;
using testing::TempFolder;
using testing::write_file;

ino_t inode(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class GitPackages : public ::testing::Test {
  protected:
    void SetUp() override {
        auto found = os::find_on_path("git");
        ASSERT_TRUE(found) << "git is needed: run scripts/setup";
        real_git = *found;
        fs::create_directories(root / "home");
        fs::create_directories(root / "tmp");
        isolate("HOME", (root / "home").string());
        isolate("GIT_CONFIG_GLOBAL", "/dev/null");
        isolate("GIT_CONFIG_NOSYSTEM", "1");
        isolate("TMPDIR", (root / "tmp").string());
        make_repository();
    }

    void isolate(const char* name, const std::string& value) {
        environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
    }

    std::string git(const fs::path& folder, std::vector<std::string> args) {
        args.insert(args.begin(), {"-c", "user.name=kiv", "-c", "user.email=kiv@example.com"});
        auto out = run_git(args, folder);
        EXPECT_TRUE(out) << out.error().message;
        return out.value_or("");
    }

    std::string commit_all(const fs::path& repo, const std::string& message) {
        git(repo, {"add", "-A"});
        git(repo, {"commit", "-q", "-m", message});
        return git(repo, {"rev-parse", "HEAD"});
    }

    // v1: the package with links that stay inside and links that lead out; v2: one more macro and
    // a large one; v3: the manifest renames the package.
    void make_repository() {
        fs::create_directories(repo);
        git(repo, {"init", "-q", "-b", "main"});
        write_file(repo / "kiv_package.yml", "name: utils\n");
        write_file(repo / "macros/a.sql", "select 1");
        fs::create_symlink("a.sql", repo / "macros/inside.sql");
        fs::create_symlink("/etc/hostname", repo / "macros/leak.sql");
        fs::create_symlink("../..", repo / "macros/up");
        fs::create_symlink("../macros", repo / "macros/self");
        v1 = commit_all(repo, "v1");
        git(repo, {"tag", "v1"});
        write_file(repo / "macros/b.sql", "select 2");
        write_file(repo / "macros/big.sql", std::string(300'000, 'x'));
        v2 = commit_all(repo, "v2");
        git(repo, {"tag", "v2"});
        write_file(repo / "kiv_package.yml", "name: tools\n");
        v3 = commit_all(repo, "v3");
        git(repo, {"tag", "v3"});
        git(repo, {"reset", "-q", "--hard", "v1"});
    }

    void declare(const std::string& revision, const std::string& more = "") {
        write_file(project / "dependencies.yml", "packages:\n  - git: " + url + "\n    revision: " +
                                                     revision + "\n  - local: ../elsewhere\n" + more);
    }

    std::vector<std::string> install() {
        lines.clear();
        return install_source_packages(project.path(),
                                       [&](const std::string& line) { lines.push_back(line); });
    }

    LockedPackage pin(const std::string& name) {
        auto lock = read_lock_file(project.path());
        EXPECT_TRUE(lock) << lock.error().message;
        return lock ? lock->packages[name] : LockedPackage{};
    }

    // A git earlier on the search path that runs the real one after the given shell line.
    void wrap_git(const std::string& before) {
        write_file(root / "bin/git", "#!/bin/sh\n" + before + "\nexec " + real_git.string() + " \"$@\"\n");
        fs::permissions(root / "bin/git", fs::perms::owner_all);
        isolate("PATH", (root / "bin").string() + ":" + std::getenv("PATH"));
    }

    TempFolder root;
    TempFolder project;
    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
    fs::path real_git;
    const fs::path repo = root / "repo";
    const std::string url = "file://" + repo.string();
    const fs::path installed = source_package_dir(project.path(), "utils");
    std::string v1, v2, v3;
    std::vector<std::string> lines;
};

TEST_F(GitPackages, InstallsOnceAndLeavesAnUpToDatePackageAlone) {
    declare("v1");
    EXPECT_EQ(install(), std::vector<std::string>{});
    EXPECT_EQ(lines,
              std::vector<std::string>{"package `utils` from " + url + " at v1 (" + v1.substr(0, 12) + ")"});
    EXPECT_EQ(pin("utils"), (LockedPackage{url, "v1", v1}));
    EXPECT_EQ(read_file(installed / ".kiv_commit"), v1);
    EXPECT_EQ(entries(installed), (std::set<std::string>{".kiv_commit", "kiv_package.yml", "macros"}));
    // Only the links that stay inside the package come along.
    EXPECT_EQ(entries(installed / "macros"), (std::set<std::string>{"a.sql", "inside.sql", "self"}));
    EXPECT_TRUE(fs::is_symlink(installed / "macros/inside.sql"));
    EXPECT_TRUE(entries(root / "tmp").empty());
    EXPECT_EQ(entries(installed.parent_path()), std::set<std::string>{"utils"});

    const ino_t lock_inode = inode(project / "kiv.lock");
    write_file(installed / ".kiv_commit", v1 + "\n");
    EXPECT_EQ(install(), std::vector<std::string>{});
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(inode(project / "kiv.lock"), lock_inode);
}

TEST_F(GitPackages, FollowsThePinThenTheDeclaredRevision) {
    declare("main");
    ASSERT_EQ(install(), std::vector<std::string>{});
    const ino_t lock_inode = inode(project / "kiv.lock");

    // The branch moves on in the remote: nothing is fetched while the pin and marker match.
    git(repo, {"reset", "-q", "--hard", "v2"});
    EXPECT_EQ(install(), std::vector<std::string>{});
    EXPECT_TRUE(lines.empty());

    // With the folder gone the pinned commit comes back, not the branch's newest one.
    remove_dir_tree(installed);
    EXPECT_EQ(install(), std::vector<std::string>{});
    EXPECT_EQ(lines, std::vector<std::string>{"package `utils` from " + url + " at main (" +
                                              v1.substr(0, 12) + ")"});
    EXPECT_EQ(read_file(installed / ".kiv_commit"), v1);
    EXPECT_EQ(inode(project / "kiv.lock"), lock_inode);

    declare("v2");
    EXPECT_EQ(install(), std::vector<std::string>{});
    EXPECT_EQ(pin("utils"), (LockedPackage{url, "v2", v2}));
    EXPECT_TRUE(fs::exists(installed / "macros/b.sql"));

    // A renamed package moves its pin; the old folder stays on disk.
    declare("v3");
    EXPECT_EQ(install(), std::vector<std::string>{});
    auto lock = read_lock_file(project.path());
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->packages, (std::map<std::string, LockedPackage>{{"tools", {url, "v3", v3}}}));
    EXPECT_TRUE(fs::exists(source_package_dir(project.path(), "tools") / "macros/b.sql"));
    EXPECT_TRUE(fs::exists(installed));
}

TEST_F(GitPackages, GitMissingFromThePath) {
    declare("v1");
    fs::create_directories(root / "empty");
    ScopedEnvironment path("PATH", (root / "empty").string());
    EXPECT_EQ(install(),
              std::vector<std::string>{"package from " + url + ": " + std::string(git_missing_text)});
    EXPECT_FALSE(fs::exists(project / "kiv.lock"));
}

TEST_F(GitPackages, AFailureHalfWayKeepsThePreviousPackageAndPin) {
    declare("v1");
    ASSERT_EQ(install(), std::vector<std::string>{});
    const std::string lock_text = *read_file(project / "kiv.lock");
    declare("v2");
    {
        wrap_git("case \" $* \" in *\" checkout \"*) kill -KILL $$;; esac");
        EXPECT_EQ(install(), std::vector<std::string>{"package from " + url +
                                                      ": git checkout v2 --: exited with signal: 9"});
        environment.pop_back();
    }
    {
        // The disk fills up while the package is copied: a file-size limit for this process only.
        wrap_git("ulimit -S -f unlimited");
        struct rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        small.rlim_cur = 100'000;
        auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        auto messages = install();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, old_handler);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(
            messages[0].rfind("package from " + url + ": can't install into " + installed.string() + ": ", 0),
            0u)
            << messages[0];
        environment.pop_back();
    }
    EXPECT_EQ(read_file(project / "kiv.lock"), lock_text);
    EXPECT_EQ(read_file(installed / ".kiv_commit"), v1);
    EXPECT_FALSE(fs::exists(installed / "macros/b.sql"));
    EXPECT_EQ(entries(installed.parent_path()), std::set<std::string>{"utils"});
    EXPECT_TRUE(entries(root / "tmp").empty());
}

TEST_F(GitPackages, AddressesNeverRunCommandsOrShowPasswordsAndTwoPackagesCantShareAName) {
    const fs::path other = root / "other";
    fs::create_directories(other);
    git(other, {"init", "-q", "-b", "main"});
    write_file(other / "kiv_package.yml", "name: utils\n");
    commit_all(other, "same name");
    const fs::path touched = root / "touched";
    declare("v1", "  - {git: 'file://" + other.string() +
                      "', revision: main}\n"
                      "  - {git: 'https://user:secret@127.0.0.1:9/x.git', revision: v1}\n"
                      "  - {git: 'ext::sh -c touch% " +
                      touched.string() + "', revision: v1}\n");
    auto messages = install();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "package from file://" + other.string() +
                               ": its manifest names it `utils`, like the package from " + url +
                               "; two packages can't share a name");
    EXPECT_EQ(messages[1].rfind("package from https://***@127.0.0.1:9/x.git: git clone --quiet -- "
                                "https://***@127.0.0.1:9/x.git ",
                                0),
              0u)
        << messages[1];
    EXPECT_EQ(messages[1].find("secret"), std::string::npos);
    EXPECT_FALSE(fs::exists(touched)) << messages[2];
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(pin("utils").git, url);

    // The next run leaves the first package alone and refuses the second again.
    messages = install();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("its manifest names it `utils`"), std::string::npos);
    EXPECT_TRUE(lines.empty());
}

TEST_F(GitPackages, ExitTextsOfGit) {
    write_file(root / "a", "1");
    write_file(root / "b", "2");
    const std::vector<std::string> diff = {"diff", "--quiet", "--no-index", "a", "b"};
    auto failed = run_git(diff, root.path());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "git diff --quiet --no-index a b: exited with exit code: 1");
    const std::vector<std::string> verify = {"rev-parse", "--verify", "nothing"};
    auto with_error = run_git(verify, repo);
    ASSERT_FALSE(with_error);
    EXPECT_EQ(with_error.error().message, "git rev-parse --verify nothing: fatal: Needed a single revision");
}

TEST(PackageFiles, RepositoryNamesAndCopiesWithoutGitFolders) {
    for (auto [url, name] : {std::pair{"https://h/team/utils.git/", "utils"},
                             {"https://h/utils.GIT", "utilsGIT"},
                             {"git@h:team/sql-utils.2", "sql-utils2"},
                             {"C:\\repos\\x.git\\\\", "x"},
                             {"file:///r/a b+c", "abc"}}) {
        EXPECT_EQ(repository_name(url), name) << url;
    }
    TempFolder temp;
    write_file(temp / "from/.git/config", "");
    write_file(temp / "from/sub/.git", "gitdir: ../x");
    write_file(temp / "from/sub/deep/.git/HEAD", "");
    write_file(temp / "from/sub/deep/x.sql", "x");
    ASSERT_TRUE(copy_dir_recursive(temp / "from", temp / "to/a"));
    EXPECT_EQ(entries(temp / "to/a"), std::set<std::string>{"sub"});
    EXPECT_EQ(entries(temp / "to/a/sub"), std::set<std::string>{"deep"});
    EXPECT_EQ(entries(temp / "to/a/sub/deep"), std::set<std::string>{"x.sql"});
    auto missing = copy_dir_recursive(temp / "none", temp / "to/b");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, (temp / "none").string() + ": No such file or directory");
}

}  // namespace
}  // namespace kiv
