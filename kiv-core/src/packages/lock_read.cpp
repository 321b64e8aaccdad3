// Reading the document of kiv.lock onto a Lock. Unknown keys are passed over, since a later
// version may add some; everything the Lock holds is checked for its type.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "kiv-core/src/config/de.h"
#include "kiv-core/src/packages/lock_file.h"
#include "lib/text/ascii.h"
#include "lib/yaml/reader.h"

namespace kiv {

namespace {

// Takes line and column from the node, so the message points at the place in kiv.lock that has to
// be mended.
std::unexpected<base::Error> fail_at(const yaml::Node& node, std::string message) {
    return base::fail(yaml::Error{std::move(message), node.line, node.column}.text());
}

// Empty, `~` and `null` in any letter case stand for an empty section.
bool is_nothing(const yaml::Node& node) {
    if (node.kind == yaml::Kind::null) return true;
    return node.kind == yaml::Kind::string && text::equals_ascii_lower(node.text, "null");
}

base::Result<void> expect_map(const yaml::Node& node, std::string_view what) {
    if (node.kind == yaml::Kind::map) return {};
    return fail_at(node, fmt::format("{}: expected a map, found {}", what, found_word(node)));
}

bool is_number(const yaml::Node& node) {
    return node.kind == yaml::Kind::signed_integer || node.kind == yaml::Kind::unsigned_integer ||
           node.kind == yaml::Kind::floating;
}

// A number stands for the text it was written as: a hand-written `revision: 2024` or a commit id
// of digits alone is still that text.
base::Result<std::string> text_of(const yaml::Node& node, std::string_view what) {
    if (node.kind == yaml::Kind::string || is_number(node)) return node.text;
    return fail_at(node, fmt::format("{}: expected a string, found {}", what, found_word(node)));
}

// The first entry with the key wins, and null means it is absent. The pointer leads into the map's
// own entries, so it holds only while that node lives unchanged.
const yaml::Node* find_key(const yaml::Node& map, std::string_view key) {
    for (const yaml::Entry& entry : map.entries) {
        if (entry.key.text == key) return &entry.value;
    }
    return nullptr;
}

// A missing key has no position of its own, so the error points at the map that lacks it. The
// pointer returned on success is not null.
base::Result<const yaml::Node*> required_key(const yaml::Node& map, std::string_view key,
                                             std::string_view what) {
    if (const yaml::Node* value = find_key(map, key)) return value;
    return fail_at(map, fmt::format("{}: missing key `{}`", what, key));
}

// One checksum for every platform (a text or a number's written text), or one per platform.
base::Result<Checksums> checksums_of(const yaml::Node& node, std::string_view what) {
    // The empty platform name marks a checksum that holds for every platform; checksums_node in
    // the writer turns exactly this form back into a single scalar.
    if (node.kind == yaml::Kind::string || is_number(node)) return Checksums{{"", node.text}};
    if (node.kind != yaml::Kind::map) {
        return fail_at(node, fmt::format("{}: expected checksums by platform, or one checksum, found {}",
                                         what, found_word(node)));
    }
    Checksums checksums;
    for (const yaml::Entry& entry : node.entries) {
        auto checksum = text_of(entry.value, fmt::format("{} `{}`", what, entry.key.text));
        if (!checksum) return std::unexpected(checksum.error());
        // Should a platform be given twice, emplace keeps the first checksum.
        checksums.emplace(entry.key.text, std::move(*checksum));
    }
    return checksums;
}

// The ids keep the order of the list, and the first bad item fails the whole list.
base::Result<std::vector<PluginId>> provides_of(const yaml::Node& node, std::string_view what) {
    if (is_nothing(node)) return std::vector<PluginId>{};
    if (node.kind != yaml::Kind::list)
        return fail_at(node, fmt::format("{}: expected a list, found {}", what, found_word(node)));
    std::vector<PluginId> provides;
    for (const yaml::Node& item : node.items) {
        auto text = text_of(item, what);
        if (!text) return std::unexpected(text.error());
        auto id = parse_plugin_id(*text);
        // The error is placed at the item and not at the list, so the faulty id can be found among
        // several.
        if (!id) return fail_at(item, fmt::format("{}: {}", what, id.error().message));
        provides.push_back(std::move(*id));
    }
    return provides;
}

// `version` and `sha256` are required, `from` and `provides` may be absent. The keys are checked
// in this order whatever their order in the file, and the first failure is the one reported.
base::Result<LockedPlugin> plugin_of(const yaml::Node& node, std::string_view name) {
    const std::string what = fmt::format("plugin package `{}`", name);
    if (auto map = expect_map(node, what); !map) return std::unexpected(map.error());
    LockedPlugin plugin;

    auto version_node = required_key(node, "version", what);
    if (!version_node) return std::unexpected(version_node.error());
    auto version_text = text_of(**version_node, what + " `version`");
    if (!version_text) return std::unexpected(version_text.error());
    auto version = semver::parse_version(*version_text);
    if (!version) return fail_at(**version_node, fmt::format("{}: {}", what, version.error().message));
    plugin.version = std::move(*version);

    auto sha256_node = required_key(node, "sha256", what);
    if (!sha256_node) return std::unexpected(sha256_node.error());
    auto sha256 = checksums_of(**sha256_node, what + " `sha256`");
    if (!sha256) return std::unexpected(sha256.error());
    plugin.sha256 = std::move(*sha256);

    // A `from` without a value leaves the field unset, just as if the key were absent, so the
    // writer leaves it out again.
    if (const yaml::Node* from = find_key(node, "from"); from && !is_nothing(*from)) {
        auto text = text_of(*from, what + " `from`");
        if (!text) return std::unexpected(text.error());
        plugin.from = std::move(*text);
    }
    if (const yaml::Node* provides_node = find_key(node, "provides")) {
        auto provides = provides_of(*provides_node, what + " `provides`");
        if (!provides) return std::unexpected(provides.error());
        plugin.provides = std::move(*provides);
    }
    return plugin;
}

// The three keys are required, but only the form of `commit` is checked here. The address and
// revision are kept as written, and the entry's name is not tested against the package-name rule;
// find_locked_package does that when it searches.
base::Result<LockedPackage> package_of(const yaml::Node& node, std::string_view name) {
    const std::string what = fmt::format("package `{}`", name);
    if (auto map = expect_map(node, what); !map) return std::unexpected(map.error());
    LockedPackage package;
    // Each key is paired with the field of the local `package` that it fills, so one loop body
    // reads all three; `key` also names the culprit in the message.
    for (auto [key, field] : {std::pair{"git", &package.git}, std::pair{"revision", &package.revision},
                              std::pair{"commit", &package.commit}}) {
        auto value = required_key(node, key, what);
        if (!value) return std::unexpected(value.error());
        auto text = text_of(**value, fmt::format("{} `{}`", what, key));
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    // The commit goes to git as a checkout target: nothing but a full id may come from the file.
    if (!is_commit_id(package.commit)) {
        // The dereference can't meet a null: the loop above has already returned if `commit` was
        // missing.
        return fail_at(*find_key(node, "commit"),
                       fmt::format("{}: `commit` must be 40 or 64 hexadecimal digits", what));
    }
    return package;
}

// Every entry of a section through `read`, by name; an empty section reads as no entries.
template <typename T, typename Read>
base::Result<void> read_section(const yaml::Node& node, std::string_view section,
                                std::map<std::string, T>& into, Read read) {
    // An empty section must be let through before the map check, which would refuse a null node.
    if (is_nothing(node)) return {};
    if (auto map = expect_map(node, fmt::format("`{}`", section)); !map) return map;
    for (const yaml::Entry& entry : node.entries) {
        auto value = read(entry.value, entry.key.text);
        if (!value) return std::unexpected(value.error());
        // The first of two entries with the same name stays, as emplace doesn't replace.
        into.emplace(entry.key.text, std::move(*value));
    }
    return {};
}

// Has the same parameters as plugin_of and package_of, so that read_section can call it. The path
// is taken as text; whether it exists isn't looked at.
base::Result<std::string> local_path_of(const yaml::Node& node, std::string_view name) {
    return text_of(node, fmt::format("local plugin package `{}`", name));
}

}  // namespace

// Git ids are 40 digits long with SHA-1 and 64 with SHA-256. A shortened id such as `1a2b3c4`
// fails on its length, and a branch name of 40 characters fails on the first one that isn't a
// hexadecimal digit.
bool is_commit_id(std::string_view text) {
    if (text.size() != 40 && text.size() != 64) return false;
    // isxdigit is undefined for negative values, so a char that may be signed has to become
    // unsigned first.
    return std::ranges::all_of(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Sections may come in any order, and one that is absent stays empty in the Lock. The first error
// ends the reading, so the caller gets a whole Lock or none.
base::Result<Lock> parse_lock_text(std::string_view text) {
    auto document = yaml::parse(text);
    if (!document) return base::fail(document.error().text());
    Lock lock;
    if (is_nothing(*document)) return lock;
    if (auto map = expect_map(*document, "the lock"); !map) return std::unexpected(map.error());
    for (const yaml::Entry& entry : document->entries) {
        // Starts out as success, so a key that matches none of the three names below is passed
        // over without an error.
        base::Result<void> read;
        if (entry.key.text == "plugins") read = read_section(entry.value, "plugins", lock.plugins, plugin_of);
        if (entry.key.text == "packages")
            read = read_section(entry.value, "packages", lock.packages, package_of);
        if (entry.key.text == "local") read = read_section(entry.value, "local", lock.local, local_path_of);
        if (!read) return std::unexpected(read.error());
    }
    return lock;
}

}  // namespace kiv
