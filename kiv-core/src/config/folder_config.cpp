/*
 * Reads a folder node into a `Folder` through one key table, which also drives its description.
 * Keys outside the table are captured and each is read as a folder again, so the readers call each
 * other down the tree until a folder has no captured keys. A folder that cannot be read stays in
 * its place as an error, and its siblings are still read.
 */
#include "kiv-core/src/config/folder_config.h"

#include "kiv-core/src/config/key_fields.h"

namespace kiv {
namespace {

std::vector<SubFolder> sub_folders_of(const Captured& captured) {
    std::vector<SubFolder> sub_folders;
    sub_folders.reserve(captured.size());
    for (const RawEntry* entry : captured) {
        // The key's line goes in twice, so that a value that is not a map is reported at its key.
        sub_folders.push_back(
            {entry->key.text, entry->key.line, folder_config_from_node(entry->value, entry->key.line)});
    }
    return sub_folders;
}

// Keys are plain texts: the `+` is part of each.
KeyFields folder_fields(Folder& folder) {
    // A key that matches none of these, `tags` without the plus for example, is captured and
    // becomes a sub-folder.
    return {
        given("+meta", folder.meta, value_map_from_node),
        given("+tags", folder.tags, strings_from_node),
        given("+output", folder.output, value_map_from_node),
        given("+profile", folder.profile, string_from_node),
        located_flag("+schedule", folder.schedule),
        given("+vars", folder.vars, value_map_from_node),
        given("+timezone", folder.timezone, string_from_node),
        given("+locale", folder.locale, string_from_node),
        capture(folder.sub_folders, sub_folders_of, "folders"),
    };
}

NodeResult<Folder> folder_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<Folder>(node, line, folder_fields);
}

}  // namespace

FolderConfigNode folder_config_from_node(const Raw& node, std::uint64_t line) {
    return located_loose(node, line, folder_from_node);
}

std::string describe(const Folder& folder) { return describe_record(folder, folder_fields); }

std::string describe(const SubFolder& sub_folder) {
    return sub_folder.name + "@" + std::to_string(sub_folder.line) + "=" + describe(sub_folder.folder);
}

}  // namespace kiv
