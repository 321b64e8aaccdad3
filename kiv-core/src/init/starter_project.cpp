/*
 * Builds the starter files as texts in memory and writes them into a folder. Names are first
 * tested by parsing them back as YAML, and the folder is then checked for content, so a refusal at
 * either point leaves the disk untouched. The texts are put together from fixed samples and from
 * names that `yaml_text` quotes where needed. Writing goes file by file, and files written before
 * a failure stay in place.
 */
#include "kiv-core/src/init/starter_project.h"

#include <system_error>

#include <fmt/format.h>

#include "kiv-core/src/config/node.h"
#include "kiv-core/src/init/schema_header.h"
#include "lib/os/atomic_write.h"
#include "lib/yaml/emitter.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// Every line is a comment, as is the schema line put before it, so the file defines no timing
// until someone uncomments one.
constexpr std::string_view timings_comments =
    "# Named timings: write one once, then use it from any schedule in schedules.yml with\n"
    "# `timing: <name>`. `kiv schedule ls` shows when your schedules fire.\n"
    "#\n"
    "# month_start:\n"
    "#   cron: \"0 6 1 * *\"            # 06:00 on the 1st\n"
    "#   timezone: Australia/Sydney\n"
    "#   except: [\"2027-01-01\"]       # dates to skip\n"
    "#\n"
    "# second_tuesday:\n"
    "#   rrule: \"FREQ=MONTHLY;BYDAY=2TU\"\n"
    "#   at: \"07:00\"\n"
    "#\n"
    "# Then, in schedules.yml:\n"
    "# - name: hello_monthly\n"
    "#   report: hello\n"
    "#   timing: month_start\n";

// This text is copied and never used as a format string, so its Jinja braces are written once,
// unlike those in `destination_options`.
constexpr std::string_view hello_sql =
    "-- Jinja works everywhere: run.*, var(), env_var() and your macros.\n"
    "select '{{ run.report }}' as report, '{{ run.date }}' as run_date, 'Hello from KIV' as message\n";

// A value that YAML would read as another type (`2024`, `1e3`, `yes`) quoted, so that the loader
// reads the text it is; every other value plain, as it is.
std::string yaml_text(std::string_view value) {
    return yaml::scalar_text(value).value_or(std::string(value));
}

// Writes each name once, in order of first appearance, and makes sure `csv` is in the list:
// `email`, `csv`, `email` gives `email` and `csv`, while an empty list gives `csv` alone. The
// views in `written` point at the caller's strings, which outlive them.
std::string plugins_list(const std::vector<std::string>& plugins) {
    std::vector<std::string_view> written;
    std::string list = "plugins:\n";
    const auto add = [&](std::string_view name) {
        for (std::string_view seen : written)
            if (seen == name) return;
        written.push_back(name);
        list += fmt::format("  - {}\n", yaml_text(name));
    };
    for (const std::string& name : plugins) add(name);
    add("csv");
    return list;
}

// These are format strings, so each brace is doubled: `{{{{ run.report }}}}` comes out as `{{
// run.report }}`. A plugin without a sample of its own gets the `reports/` path at the end.
std::string destination_options(std::string_view plugin) {
    // Six spaces line the options up with `profile` in `    - profile:`, which makes them keys of
    // the same list item.
    constexpr std::string_view indent = "      ";
    if (plugin == "databricks")
        return fmt::format(
            "{}path: \"/Volumes/<catalog>/<schema>/<volume>/{{{{ run.report }}}}-{{{{ run.date.yyyymmdd "
            "}}}}.csv\"\n",
            indent);
    if (plugin == "email")
        return fmt::format(
            "{0}to: reports@example.com\n{0}subject: \"{{{{ run.report }}}} {{{{ run.date.iso }}}}\"\n",
            indent);
    if (plugin == "slack")
        return fmt::format(
            "{0}channel: \"#reports\"\n{0}message: \"{{{{ run.report }}}} for {{{{ run.date.iso }}}}\"\n",
            indent);
    return fmt::format("{}path: \"reports/{{{{ run.report }}}}-{{{{ run.date.yyyymmdd }}}}.csv\"\n", indent);
}

std::string output_block(const std::vector<StarterDestination>& destinations) {
    // Without destinations the report file simply ends after its queries, with no `output` key.
    if (destinations.empty()) return {};
    std::string block =
        "\n"
        "# Delivered in addition to the copy in target/run/, to each destination in turn.\n"
        "# Adjust the path and options for your destinations.\n"
        "output:\n"
        "  destination:\n";
    for (const StarterDestination& destination : destinations) {
        block += fmt::format("    - profile: {}\n", yaml_text(destination.profile));
        block += destination_options(destination.plugin);
    }
    return block;
}

// A value written after "key: " must read back as one scalar of the same text: a text, or a
// number, boolean or null, which `yaml_text` then quotes. What would change the document's shape
// (a key, a comment, a flow collection, another line) is refused.
bool reads_back_as_itself(const std::string& value) {
    // Nothing after `key: ` would read as null, not as an empty text.
    if (value.empty()) return false;
    // Comparing the text catches what still parses: `a #b` reads back as `a`. A value holding a
    // line break and then `b: c` gives a second entry and fails the count.
    auto read = parse_yaml_node("key: " + value + "\n");
    if (!read || read->kind != RawKind::map || read->entries.size() != 1) return false;
    const Raw& node = read->entries[0].value;
    return node.is_scalar() && node.text == value;
}

base::Result<void> check_written_as_is(std::string_view what, const std::string& value,
                                       std::string_view file) {
    if (reads_back_as_itself(value)) return {};
    return base::fail(
        fmt::format("the {} `{}` can't be written into {} as it is: it would read back as other YAML; use "
                    "letters, digits, `_` and `-`",
                    what, value, file));
}

// The file named in each error is one that `starter_files` writes the value into. A destination's
// plugin name isn't checked because it just picks the sample options and is never written.
base::Result<void> check_values(const StarterProject& project) {
    if (auto checked = check_written_as_is("project name", project.name, "kiv_project.yml"); !checked)
        return checked;
    if (auto checked = check_written_as_is("profile name", project.default_profile, "kiv_project.yml");
        !checked)
        return checked;
    for (const std::string& plugin : project.plugins)
        if (auto checked = check_written_as_is("plugin package name", plugin, "dependencies.yml"); !checked)
            return checked;
    for (const StarterDestination& destination : project.destinations)
        if (auto checked = check_written_as_is("profile name", destination.profile, "hello.yml"); !checked)
            return checked;
    return {};
}

// A missing folder is fine; one that exists must list as empty.
base::Result<void> check_folder_empty(const fs::path& folder) {
    // The error of this call isn't looked at: anything but a missing folder goes on to the
    // listing, which sets `error` afresh and fails for a plain file or a folder that can't be
    // read.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (status.type() == fs::file_type::not_found) return {};
    fs::directory_iterator entries(folder, error);
    if (error) return base::fail(error.message());
    // An iterator that equals the end right away means no entries; hidden ones such as `.git`
    // count as content.
    if (entries != fs::directory_iterator())
        return base::fail(fmt::format("{} already exists and isn't empty", folder.string()));
    return {};
}

}  // namespace

std::vector<StarterFile> starter_files(const StarterProject& project) {
    // Generated parts are passed as arguments, so the Jinja braces inside them aren't read as
    // format syntax. Braces in the format strings themselves are doubled: `{{query: hello,
    // tab_name: Hello}}` is written with single ones. The empty `.gitkeep` files let Git keep
    // folders that would otherwise have nothing to track.
    return {
        {"kiv_project.yml",
         fmt::format(
             "{}name: {}\n"
             "# Connection under `connections:` in ~/.kiv/profiles.yml for reports that don't name one.\n"
             "default_profile: {}\n",
             schema_header_line(SchemaKind::project), yaml_text(project.name),
             yaml_text(project.default_profile))},
        {"dependencies.yml",
         fmt::format("{}# Plugin packages this project needs. `kiv deps` installs them.\n{}",
                     schema_header_line(SchemaKind::dependencies), plugins_list(project.plugins))},
        {"reports/examples/hello/hello.yml",
         fmt::format("{}# A managed report: its queries, and (optionally) output and Sets.\n"
                     "queries:\n"
                     "  - {{query: hello, tab_name: Hello}}\n"
                     "{}",
                     schema_header_line(SchemaKind::report), output_block(project.destinations))},
        {"reports/examples/hello/hello.sql", std::string(hello_sql)},
        {"timings.yml", schema_header_line(SchemaKind::timings) + std::string(timings_comments)},
        {"macros/.gitkeep", ""},
        {"templates/.gitkeep", ""},
        {".gitignore", "target/\nlogs/\nkiv_deps/\n"},
    };
}

base::Result<std::vector<fs::path>> write_starter_project(const fs::path& folder,
                                                          const StarterProject& project) {
    if (auto checked = check_values(project); !checked) return std::unexpected(checked.error());
    // This has to run before the loop, since the first file written makes the folder non-empty.
    // For the same reason a retry after a partial write is refused until the folder is cleared.
    if (auto empty = check_folder_empty(folder); !empty) return std::unexpected(empty.error());
    std::vector<fs::path> written;
    for (const StarterFile& file : starter_files(project)) {
        const fs::path path = folder / file.relative_path;
        std::error_code error;
        // Makes the project folder itself as well as the subfolders; one that is already there is
        // not an error.
        fs::create_directories(path.parent_path(), error);
        if (error)
            return base::fail(
                fmt::format("can't create {}: {}", path.parent_path().string(), error.message()));
        auto put = os::write_atomic(path, file.text);
        if (!put) return base::fail(fmt::format("can't write {}: {}", path.string(), put.error().message));
        written.push_back(path);
    }
    return written;
}

}  // namespace kiv
