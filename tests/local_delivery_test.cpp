// Local delivery through the built kiv, against someone who can write to the destination folder
// and against a second kiv delivering to the same file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

namespace fs = std::filesystem;
using kiv_e2e::KivProcess;
using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

// The plugins, an empty SQLite database and the local destination `files`.
void write_project(const SampleFolder& project) {
    project.install_plugins();
    project.file("shop.db", "");
    project.file("kiv_project.yml", "name: shop\ndefault_profile: shop\n");
    project.file("profiles.yml",
                 "connections:\n  shop:\n    targets:\n      dev: {type: sqlite, path: shop.db}\n"
                 "destinations:\n  files:\n    targets:\n      dev: {type: local}\n");
}

// A report whose outputs go to the named files of exports/.
void write_report(const SampleFolder& project, const std::string& name, const std::string& sql,
                  const std::vector<std::string>& files) {
    std::string outputs;
    for (const auto& file : files)
        outputs += "  - name: " + fs::path(file).stem().string() +
                   "\n    format: csv\n    destination: {profile: files, path: exports/" + file + "}\n";
    project.file("reports/" + name + "/" + name + ".yml", "queries: [" + name + "]\noutput:\n" + outputs);
    project.file("reports/" + name + "/" + name + ".sql", sql + "\n");
}

// A link to a file outside the destination and a fifo, at the names deliveries used to write
// through, are left alone; the delivered files are new regular files.
TEST(LocalDeliveryRun, PlantedLinksAndFifosAreNotWrittenThrough) {
    SampleFolder project;
    write_project(project);
    write_report(project, "sales", "select 1 as a", {"sales.csv", "notes.csv"});
    project.file("victim.txt", "precious");
    fs::create_directories(project.root() / "exports");
    fs::create_symlink(project.root() / "victim.txt", project.root() / "exports/.sales.csv.kiv-part");
    ASSERT_EQ(::mkfifo((project.root() / "exports/.notes.csv.kiv-part").c_str(), 0666), 0);

    const auto r =
        run_kiv({"run", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(project.read("victim.txt"), "precious");
    for (const char* file : {"exports/sales.csv", "exports/notes.csv"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(project.root() / file))) << file;
        EXPECT_EQ(project.read(file), "a\r\n1\r\n") << file;
    }
    EXPECT_TRUE(fs::is_symlink(project.root() / "exports/.sales.csv.kiv-part"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(project.root() / "exports/.notes.csv.kiv-part")));
}

// `sales` delivers its CSV file to exports/out.csv with the given destination options.
void write_linked_output_project(const SampleFolder& project, const std::string& options) {
    write_project(project);
    project.file("reports/sales/sales.yml",
                 "queries: [sales]\noutput:\n  - name: sales\n    format: csv\n"
                 "    destination: {profile: files, path: exports/out.csv" +
                     options + "}\n");
    project.file("reports/sales/sales.sql", "select 1 as a\n");
    fs::create_directories(project.root() / "exports");
}

// A link at the output's own name is never written through: an atomic delivery replaces it with
// the delivered file (as its rename does), one with `atomic: false` refuses it: a symbolic link,
// also when it leads nowhere yet, outside the project, and a hard link to a file elsewhere.
TEST(LocalDeliveryRun, ALinkAtTheOutputsNameIsReplacedOrRefused) {
    enum class Link { to_project_file, to_missing_outside, hard };
    struct Case {
        std::string options;
        Link link;
        bool delivered;
        std::string refusal;
    };
    const std::string symbolic =
        "/exports/out.csv: it is a symbolic link, which a delivery with `atomic: false` "
        "never writes through";
    const std::string hard =
        "/exports/out.csv: it is a hard link to a file with other names, which a delivery "
        "with `atomic: false` never writes through";
    for (const Case& c : {Case{"", Link::to_project_file, true, ""}, Case{"", Link::hard, true, ""},
                          Case{", atomic: false", Link::to_project_file, false, symbolic},
                          Case{", atomic: false", Link::to_missing_outside, false, symbolic},
                          Case{", atomic: false", Link::hard, false, hard}}) {
        SCOPED_TRACE(c.options + " " + std::to_string(static_cast<int>(c.link)));
        SampleFolder elsewhere;
        SampleFolder project;
        write_linked_output_project(project, c.options);
        project.file("data/keep.db", "precious");
        const fs::path out_csv = project.root() / "exports/out.csv";
        if (c.link == Link::hard)
            fs::create_hard_link(project.root() / "data/keep.db", out_csv);
        else
            fs::create_symlink(
                c.link == Link::to_project_file ? fs::path("../data/keep.db") : elsewhere.root() / "made.csv",
                out_csv);

        const auto r =
            run_kiv({"run", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
        EXPECT_EQ(r.code == 0, c.delivered) << r.out << r.err;
        EXPECT_EQ(project.read("data/keep.db"), "precious");
        EXPECT_FALSE(fs::exists(elsewhere.root() / "made.csv"));
        if (c.delivered) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out_csv)));
            EXPECT_EQ(fs::hard_link_count(out_csv), 1u);
            EXPECT_EQ(project.read("exports/out.csv"), "a\r\n1\r\n");
        } else {
            EXPECT_EQ(fs::is_symlink(out_csv), c.link != Link::hard);
            EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out;
        }
    }
}

// The temporary file of a delivery killed before its rename is removed by the next delivery into
// that folder; one of a process still running, and any file of another name, stay.
TEST(LocalDeliveryRun, TemporaryFilesOfKilledDeliveriesAreRemoved) {
    for (const std::string options : {"", ", temp_dir: .incoming"}) {
        SampleFolder project;
        write_linked_output_project(project, options);
        const fs::path folder = project.root() / (options.empty() ? "exports" : "exports/.incoming");
        pid_t gone = ::fork();
        if (gone == 0) ::_exit(0);
        ::waitpid(gone, nullptr, 0);
        const std::string killed[] = {".out.csv." + std::to_string(gone) + ".k3qa.kiv-part",
                                      ".other.csv." + std::to_string(gone) + ".2bcd.kiv-part"};
        const std::string running = ".out.csv." + std::to_string(::getpid()) + ".k3qa.kiv-part";
        const std::string not_ours = ".out.csv." + std::to_string(gone) + ".kiv-part";
        fs::create_directories(folder);
        for (const std::string& name : {killed[0], killed[1], running, not_ours})
            std::ofstream(folder / name) << "part of an earlier delivery";

        const auto r =
            run_kiv({"run", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(project.read("exports/out.csv"), "a\r\n1\r\n");
        for (const std::string& name : killed) EXPECT_FALSE(fs::exists(folder / name)) << options << name;
        EXPECT_TRUE(fs::exists(folder / running)) << options;
        EXPECT_TRUE(fs::exists(folder / not_ours)) << options;
    }
}

// 100,000 rows of about a kilobyte, each with the report's tag.
std::string tagged_rows(char tag) {
    return std::string(
               "with recursive s(i) as (select 1 union all select i + 1 from s where i < 100000) "
               "select i, '") +
           tag + "' as tag, hex(zeroblob(500)) as pad from s";
}

// Every row of the file, and its header, carries one tag: one run's whole output.
bool whole_output_of(const std::string& text, char tag) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != "i,tag,pad\r") return false;
    const std::string pad(1000, '0');
    std::size_t rows = 0;
    for (; std::getline(lines, line); ++rows)
        if (line != std::to_string(rows + 1) + "," + tag + "," + pad + "\r") return false;
    return rows == 100000;
}

bool temporary_file_in(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().ends_with(".kiv-part")) return true;
    return false;
}

// Two runs deliver to one file: the first is paused while it copies, the second delivers in
// the meantime, and when the first goes on its rename wins. The file holds one run's whole
// output at every step.
TEST(LocalDeliveryRun, TwoRunsDeliveringOneFileEachPublishWholeFiles) {
    SampleFolder project;
    write_project(project);
    write_report(project, "first", tagged_rows('a'), {"same.csv"});
    write_report(project, "second", tagged_rows('b'), {"same.csv"});
    const fs::path exports = project.root() / "exports";

    KivProcess first({"run", "--project-dir", project.path(), "-s", "first"},
                     {.unset = kiv_e2e::run_settings_variables});
    ASSERT_TRUE(first.wait_until([&](const kiv_e2e::Result&) {
        if (!temporary_file_in(exports)) return false;
        first.signal(SIGSTOP);
        return true;
    })) << first.output().out;

    const auto second = run_kiv({"run", "--project-dir", project.path(), "-s", "second"},
                                {.unset = kiv_e2e::run_settings_variables});
    EXPECT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_TRUE(whole_output_of(project.read("exports/same.csv"), 'b'));

    first.signal(SIGCONT);
    const auto& done = first.finish();
    EXPECT_EQ(done.code, 0) << done.out << done.err;
    EXPECT_TRUE(whole_output_of(project.read("exports/same.csv"), 'a'));
    EXPECT_FALSE(temporary_file_in(exports));
}

}  // namespace
