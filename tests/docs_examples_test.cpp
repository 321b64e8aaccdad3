// The example projects of the documentation: every project that README.md and docs/ show is
// written into a folder of its own and must pass `kiv validate` (and `kiv run` where the guide runs it), and
// every file the guide says kiv writes must hold what the guide shows, so that the guide cannot
// drift from the program.
//
// How the Markdown marks them:
//   <!-- example NAME [extends=BASE] [run] [warnings] -->   declares the example project NAME
//   ```LANG example=NAME file=PATH        a file of the project (PATH from the project folder)
//   ```sql example=NAME database=PATH     statements run into the SQLite database at PATH
//   ```LANG example=NAME expect=PATH      what the file at PATH holds after the checks
//                                          (with lines=crlf: each line ends with CR LF there)
// An example that extends another starts from the other's files and databases. `run` adds a
// `kiv run` after `kiv validate`; `warnings` lets validation pass with warnings. Every example
// runs on the run date 2026-12-15 and has the SQLite and CSV plugins in kiv_deps/plugins.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

namespace fs = std::filesystem;
using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

// KIV_SOURCE_DIR is set at compile time, so the pages are found in the source tree whatever folder
// the tests are started in.
const fs::path docs_folder = fs::path(KIV_SOURCE_DIR) / "docs";
const fs::path readme = fs::path(KIV_SOURCE_DIR) / "README.md";
// Passed to each kiv as KIV_RUN_DATE: the guide shows fixed contents, which today's date would
// change from one day to the next.
constexpr const char* run_date = "2026-12-15";

// A spot in the guide, kept with whatever was read there so that a failure can name it. Lines
// count from 1, and text() gives a form such as `docs/page.md:12`, relative to the source folder.
struct Place {
    fs::path doc;
    int line = 0;
    std::string text() const {
        return fs::relative(doc, KIV_SOURCE_DIR).string() + ":" + std::to_string(line);
    }
};

// One marked block. The path is kept as the guide writes it and is checked only by place_in, when
// an ExampleCheck uses it.
struct Content {
    fs::path path;
    std::string text;
    Place place;
};

// A declaration and the blocks collected for it. The three lists keep the order of the page, which
// matters for databases: their statements run in that order.
struct Example {
    std::string name;
    Place place;
    std::optional<std::string> base;
    bool run = false;
    bool warnings = false;
    std::vector<Content> files;
    std::vector<Content> databases;
    std::vector<Content> expects;
};

// Mistakes in the markup are gathered in `problems` instead of failing at once, so that one test
// can report them all with their places.
struct Guide {
    std::map<std::string, Example> examples;
    std::vector<std::string> problems;
};

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Takes off blanks and tabs at both ends and nothing else. A text of blanks alone gives an empty
// string, which must return early because there is no first character to cut from.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Compares with fixed ranges, so capitals, `-` and letters outside ASCII are refused in every
// locale. An empty text is no name.
bool is_name(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Puts a CR before each LF: `a\nb\n` becomes `a\r\nb\r\n`. The text must hold bare LFs, since a CR
// already there would be doubled.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The run of backticks or tildes that opens or closes a fence, or nothing.
std::string fence_of(const std::string& line) {
    if (line.empty() || (line[0] != '`' && line[0] != '~')) return "";
    // Counts the equal characters at the start: 3 for "```sql", and npos when the line is nothing
    // but the fence, in which case the whole line is taken. Fewer than 3 make no fence.
    const std::size_t length = line.find_first_not_of(line[0]);
    const std::string fence = line.substr(0, length == std::string::npos ? line.size() : length);
    return fence.size() >= 3 ? fence : "";
}

class GuideReader {
  public:
    explicit GuideReader(Guide& guide) : guide_(guide) {}

    // Walks through one page from top to bottom, handing declarations to declare() and whole
    // blocks to block(). The order matters, as block() knows only the examples declared before it.
    void read(const fs::path& doc) {
        std::ifstream in(doc);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Place place{doc, static_cast<int>(i) + 1};
            const std::string& line = lines[i];
            if (trimmed(line).starts_with("<!-- example")) declare(trimmed(line), place);
            if (fence_of(trimmed(line)).empty()) continue;
            // The trimmed line has a fence and the line itself doesn't, so the fence is indented,
            // as in a list. Such blocks are passed over, but one marked as an example is reported,
            // or it would go unchecked without a word.
            if (fence_of(line).empty()) {
                if (line.find("example=") != std::string::npos)
                    problem(place, "an example block must start at the beginning of its line");
                continue;
            }
            const std::string fence = fence_of(line);
            std::string text;
            // The block ends at a line that holds the opening fence and nothing more, so a block
            // opened with four backticks can show one of three. Each line gets its LF back, so the
            // last line of a file ends with one too.
            std::size_t end = i + 1;
            while (end < lines.size() && trimmed(lines[end]) != fence) text += lines[end++] + "\n";
            if (end == lines.size()) problem(place, "the block is never closed");
            block(line.substr(fence.size()), text, place);
            // Goes on after the closing fence. Without this the closing fence would be taken for
            // the start of another block, and a declaration shown inside a block would be read as
            // a real one.
            i = end;
        }
    }

  private:
    void problem(const Place& place, const std::string& text) {
        guide_.problems.push_back(place.text() + ": " + text);
    }

    void declare(const std::string& comment, const Place& place) {
        std::vector<std::string> words = words_of(comment);
        // Four words are the least a declaration has: `<!--`, `example`, the name and `-->`. The
        // size is tested first because words[2] is read after it.
        if (words.size() < 4 || words[0] != "<!--" || words[1] != "example" || words.back() != "-->" ||
            !is_name(words[2])) {
            problem(place, "write an example as `<!-- example NAME [extends=BASE] [run] [warnings] -->`");
            return;
        }
        Example example{.name = words[2], .place = place};
        // The options start at the fourth word and may come in any order; `w + 1` leaves out the
        // closing `-->`. An unknown word is reported, but the example is still added, so its
        // blocks don't raise further problems. For `extends=base` the 8 characters of `extends=`
        // are cut off.
        for (std::size_t w = 3; w + 1 < words.size(); ++w) {
            const std::string& word = words[w];
            if (word == "run")
                example.run = true;
            else if (word == "warnings")
                example.warnings = true;
            else if (word.starts_with("extends="))
                example.base = word.substr(8);
            else
                problem(place, "unknown word `" + word + "` in the example's declaration");
        }
        if (guide_.examples.contains(example.name)) {
            problem(place, "example `" + example.name + "` is declared twice");
            return;
        }
        // The name can be passed beside the moved example: std::move is only a cast, and the map's
        // pair builds its key before its value, so the name is copied before the example is
        // emptied.
        guide_.examples.emplace(example.name, std::move(example));
    }

    // Files the text of a block under its example. A block without `example=` is ordinary
    // documentation and is left alone.
    void block(const std::string& info, const std::string& text, const Place& place) {
        std::map<std::string, std::string> attributes;
        for (const std::string& word : words_of(info)) {
            // Splits at the first `=`, so a value may hold further ones. Words without `=`, such
            // as the language, are dropped.
            const auto equals = word.find('=');
            if (equals != std::string::npos) attributes[word.substr(0, equals)] = word.substr(equals + 1);
        }
        if (!attributes.contains("example")) return;
        auto found = guide_.examples.find(attributes["example"]);
        // The pages are read in order, so an example found here was declared earlier; comparing
        // the documents also demands that it was on this very page.
        if (found == guide_.examples.end() || found->second.place.doc != place.doc) {
            problem(place, "example `" + attributes["example"] + "` isn't declared above it on this page");
            return;
        }
        Example& example = found->second;
        attributes.erase("example");
        std::string text_lines = text;
        // `lines=` is taken off only beside `expect=`. With `file=` or `database=` it stays in the
        // map and fails the count below.
        if (attributes.contains("lines") && attributes.contains("expect")) {
            if (attributes["lines"] != "crlf") problem(place, "`lines=` takes only `crlf`");
            text_lines = crlf(text);
            attributes.erase("lines");
        }
        // With `example` and a permitted `lines` erased, only the attribute that says what the
        // block is for may be left. None, two, or one with an extra word such as `title=x` are
        // refused.
        if (attributes.size() != 1) {
            problem(place, "an example block needs exactly one of file=, database= and expect=");
            return;
        }
        const auto& [key, path] = *attributes.begin();
        Content content{path, text_lines, place};
        if (key == "file")
            example.files.push_back(std::move(content));
        else if (key == "database")
            example.databases.push_back(std::move(content));
        else if (key == "expect")
            example.expects.push_back(std::move(content));
        else
            problem(place, "unknown attribute `" + key + "=`");
    }

    // Filled in place, so the guide must outlive the reader.
    Guide& guide_;
};

Guide read_guide() {
    Guide guide;
    std::vector<fs::path> docs;
    if (fs::is_directory(docs_folder)) {
        for (const auto& entry : fs::recursive_directory_iterator(docs_folder))
            if (entry.is_regular_file() && entry.path().extension() == ".md") docs.push_back(entry.path());
    }
    // A directory is iterated in no fixed order. Sorting keeps the problems in the same order on
    // each machine, and also settles which of two examples with one name is kept: the first one
    // read.
    std::sort(docs.begin(), docs.end());
    if (fs::is_regular_file(readme)) docs.insert(docs.begin(), readme);
    GuideReader reader(guide);
    for (const fs::path& doc : docs) reader.read(doc);
    // These checks wait until all pages are read, because a base may stand on a later page than
    // the example that extends it.
    for (const auto& [name, example] : guide.examples) {
        if (example.files.empty())
            guide.problems.push_back(example.place.text() + ": example `" + name + "` shows no file");
        if (example.base && !guide.examples.contains(*example.base))
            guide.problems.push_back(example.place.text() + ": example `" + name + "` extends `" +
                                     *example.base + "`, which isn't declared");
    }
    return guide;
}

// The example and the ones it extends, the outermost base first.
std::vector<const Example*> lineage(const Guide& guide, const Example& example) {
    std::vector<const Example*> chain{&example};
    // The size limit ends a chain that loops. Without a loop a chain holds each example at most
    // once; with 3 examples, one that extends itself grows to 4 entries and stops.
    // TheGuideMarksItsExamplesWell recognises a loop by that size.
    while (chain.front()->base && chain.size() <= guide.examples.size()) {
        auto base = guide.examples.find(*chain.front()->base);
        // An unknown base ends the chain here; read_guide has already reported it.
        if (base == guide.examples.end()) break;
        chain.insert(chain.begin(), &base->second);
    }
    return chain;
}

// Paths lead from the project folder and may reach its siblings (a local package), never further.
std::optional<fs::path> place_in(const SampleFolder& root, const fs::path& project, const fs::path& path) {
    // An absolute path must be refused before the join, since `/` on paths would drop the project
    // folder and take the absolute path alone.
    if (path.empty() || path.is_absolute()) return std::nullopt;
    // Works on the text of the path alone, so the file needn't exist yet. From the project folder,
    // `../shared/a.sql` becomes `shared/a.sql` inside the root and is accepted; `../../a.sql`
    // becomes `../a.sql` and is refused.
    const fs::path full = (project / path).lexically_normal();
    const fs::path inside = full.lexically_relative(root.root());
    if (inside.empty() || *inside.begin() == "..") return std::nullopt;
    return full;
}

// Binary mode leaves CR LF as it is, which `lines=crlf` depends on. A file that can't be opened
// reads as empty.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs all the statements of a block and returns SQLite's message, or an empty string on success.
// The database file is created when it doesn't exist.
std::string run_sql(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // SQLite normally hands out a handle even when opening fails; it carries the message, and
        // it has to be closed like any other, so the close below serves both branches.
        error = sqlite3_errmsg(db);
    } else {
        char* message = nullptr;
        // The message is allocated by SQLite and copied into `error` before it is freed. On
        // success it stays null, which sqlite3_free accepts.
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) error = message;
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return error;
}

class ExampleCheck {
  public:
    ExampleCheck(const Guide& guide, const Example& example)
        : example_(example), chain_(lineage(guide, example)), project_(root_.root() / "project") {}

    void check() {
        SCOPED_TRACE("example `" + example_.name + "` declared at " + example_.place.text());
        if (!write_project()) return;
        const kiv_e2e::Result validated = kiv("validate");
        // With `warnings` the text stops after the comma, so any number of warnings passes.
        // Without it the line must end in `0 warnings`. Errors fail both.
        const std::string passed =
            example_.warnings ? "Validation passed: 0 errors, " : "Validation passed: 0 errors, 0 warnings\n";
        EXPECT_EQ(validated.code, 0) << validated.out << validated.err;
        EXPECT_NE(validated.out.find(passed), std::string::npos) << validated.out << validated.err;
        if (example_.run) {
            const kiv_e2e::Result ran = kiv("run");
            EXPECT_EQ(ran.code, 0) << ran.out << ran.err;
        }
        // Only the example's own expectations are compared. Those of its bases are checked when
        // the bases run as examples themselves.
        for (const Content& expected : example_.expects) {
            const auto path = place_in(root_, project_, expected.path);
            ASSERT_TRUE(path) << expected.place.text() << ": `" << expected.path.string()
                              << "` leaves the folder";
            // Existence is a check of its own because read_file returns an empty text for a
            // missing file, which would equal an empty expectation.
            EXPECT_TRUE(fs::exists(*path))
                << expected.place.text() << ": kiv wrote no " << expected.path.string();
            EXPECT_EQ(read_file(*path), expected.text)
                << expected.place.text() << ": " << expected.path.string();
        }
    }

  private:
    // Builds the project on disk and returns false, with the failure already recorded, when a path
    // or a statement is refused. check() then stops, as kiv's findings on half a project would
    // only hide the cause.
    bool write_project() {
        fs::create_directories(project_ / "kiv_deps" / "plugins");
        // The plugins are linked rather than copied, under their own file names.
        for (const fs::path plugin : {KIV_SQLITE_PLUGIN, KIV_CSV_PLUGIN})
            fs::create_symlink(plugin, project_ / "kiv_deps" / "plugins" / plugin.filename());
        // The chain starts with the outermost base, so an example's file replaces a base's file at
        // the same path, and its statements run on the tables the base has already filled.
        for (const Example* example : chain_) {
            for (const Content& file : example->files) {
                const auto path = place_in(root_, project_, file.path);
                if (!path) {
                    ADD_FAILURE() << file.place.text() << ": `" << file.path.string()
                                  << "` leaves the folder";
                    return false;
                }
                fs::create_directories(path->parent_path());
                std::ofstream(*path, std::ios::binary) << file.text;
            }
            for (const Content& database : example->databases) {
                // SQLite creates the file but not its folder, so the folder must be there by now:
                // the project folder itself, or one made for a file above.
                const auto path = place_in(root_, project_, database.path);
                const std::string error = path ? run_sql(*path, database.text) : "the path leaves the folder";
                if (!error.empty()) {
                    ADD_FAILURE() << database.place.text() << ": " << error;
                    return false;
                }
            }
        }
        return true;
    }

    kiv_e2e::Result kiv(const std::string& command) const {
        // HOME points into the temporary folder and the variables that could alter the result are
        // unset, so the settings of whoever runs the tests don't reach kiv.
        kiv_e2e::Options options{.env = {{"HOME", root_.path()}, {"KIV_RUN_DATE", run_date}},
                                 .unset = kiv_e2e::run_settings_variables};
        options.unset.push_back("KIV_PLUGINS_DIR");
        options.unset.push_back("NO_COLOR");
        return run_kiv({command, "--project-dir", project_.string()}, options);
    }

    // This reference and the pointers in `chain_` lead into the guide, which must stay alive and
    // unchanged while the check exists.
    const Example& example_;
    std::vector<const Example*> chain_;
    // Must stay above `project_`: members are initialised in the order of their declaration, and
    // `project_` is made from this folder's path.
    SampleFolder root_;
    fs::path project_;
};

TEST(DocsExamples, TheGuideMarksItsExamplesWell) {
    const Guide guide = read_guide();
    for (const std::string& problem : guide.problems) ADD_FAILURE() << problem;
    ASSERT_FALSE(guide.examples.empty()) << "no example project found under " << docs_folder;
    // Guards the other test against passing idly: if the `run` marks were lost, it would still
    // succeed while validating only.
    EXPECT_TRUE(std::any_of(guide.examples.begin(), guide.examples.end(), [](const auto& e) {
        return e.second.run;
    })) << "no example is run";
    for (const auto& [name, example] : guide.examples)
        EXPECT_LE(lineage(guide, example).size(), guide.examples.size())
            << "example `" << name << "` extends itself";
}

// The examples are independent, so a few run at once (each kiv a process of its own).
TEST(DocsExamples, EveryExampleProjectPassesValidateAndRuns) {
    const Guide guide = read_guide();
    // The pointers stay good because the guide isn't changed after this, and they give the workers
    // an index to share, which a map doesn't offer.
    std::vector<const Example*> examples;
    for (const auto& [name, example] : guide.examples) examples.push_back(&example);
    std::atomic<std::size_t> next = 0;
    {
        // The inner block makes the workers end first: a jthread joins when it is destroyed, so
        // all four are done before `next`, `examples` and `guide`, which they use by reference, go
        // away.
        std::vector<std::jthread> workers;
        for (int i = 0; i < 4; ++i) {
            workers.emplace_back([&] {
                // The atomic increment gives each index to one worker only. A worker ends when it
                // draws an index past the end, so a slow example holds up just its own worker.
                for (std::size_t at = next++; at < examples.size(); at = next++)
                    ExampleCheck(guide, *examples[at]).check();
            });
        }
    }
}

}  // namespace
