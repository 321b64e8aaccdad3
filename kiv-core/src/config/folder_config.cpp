#include "kiv-core/src/config/folder_config.h"

#include "kiv-core/src/config/record_text.h"

namespace kiv {
namespace {

constexpr std::string_view folder_keys[] = {"+meta", "+tags",     "+output", "+profile", "+schedule",
                                            "+vars", "+timezone", "+locale", "$unknown"};

NodeResult<Folder> folder_from_node(const Raw& node, std::uint64_t line) {
    Folder folder;
    auto read = read_record(node, line, folder_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == unknown_key) {
            for (const RawEntry* entry : field.captured) {
                folder.sub_folders.push_back({entry->key.text, entry->key.line,
                                              folder_config_from_node(entry->value, entry->key.line)});
            }
            return {};
        }
        const Raw& value = field.node();
        if (field.key == "+meta")
            folder.meta = field_from_node(value, field.line, value_map_from_node);
        else if (field.key == "+tags")
            folder.tags = field_from_node(value, field.line, strings_from_node);
        else if (field.key == "+output")
            folder.output = field_from_node(value, field.line, value_map_from_node);
        else if (field.key == "+profile")
            folder.profile = field_from_node(value, field.line, string_from_node);
        else if (field.key == "+schedule")
            folder.schedule = located_given_flag(value, field.line);
        else if (field.key == "+vars")
            folder.vars = field_from_node(value, field.line, value_map_from_node);
        else if (field.key == "+timezone")
            folder.timezone = field_from_node(value, field.line, string_from_node);
        else if (field.key == "+locale")
            folder.locale = field_from_node(value, field.line, string_from_node);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return folder;
}

}  // namespace

FolderConfig folder_config_from_node(const Raw& node, std::uint64_t line) {
    return located_loose(node, line, folder_from_node);
}

std::string describe(const Folder& folder) {
    RecordText text;
    text.add("+meta", folder.meta);
    text.add("+tags", folder.tags);
    text.add("+output", folder.output);
    text.add("+profile", folder.profile);
    text.add("+schedule", folder.schedule);
    text.add("+vars", folder.vars);
    text.add("+timezone", folder.timezone);
    text.add("+locale", folder.locale);
    text.add_list("folders", folder.sub_folders);
    return text.done();
}

std::string describe(const SubFolder& sub_folder) {
    return sub_folder.name + "@" + std::to_string(sub_folder.line) + "=" + describe(sub_folder.folder);
}

}  // namespace kiv
