#include "kiv-core/src/config/profiles_file.h"

#include "kiv-core/src/config/record_text.h"

namespace kiv {
namespace {

constexpr std::string_view profiles_keys[] = {"connections", "sources", "destinations", "$unknown"};
constexpr std::string_view profile_keys[] = {"target", "targets", "outputs"};

}  // namespace

NodeResult<std::vector<Named<nlohmann::ordered_json>>> profile_targets_from_node(const Raw& node,
                                                                                 std::uint64_t line) {
    return named_entries_from_node(node, line);
}

NodeResult<ProfileEntry> profile_entry_from_node(const Raw& node, std::uint64_t line) {
    ProfileEntry entry;
    auto read = read_record(node, line, profile_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == "target")
            entry.target = field_from_node(field.node(), field.line, string_from_node);
        else if (field.key == "targets")
            entry.targets = field_from_node(field.node(), field.line, profile_targets_from_node);
        else if (field.key == "outputs")
            entry.outputs = given_flag(field.node());
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return entry;
}

NodeResult<ProfileSection> profile_section_from_node(const Raw& node, std::uint64_t line) {
    return loose_named_from_node(node, line, profile_entry_from_node);
}

NodeResult<ProfilesFile> profiles_file_from_node(const Raw& root) {
    ProfilesFile file;
    auto read = read_record(root, root.line, profiles_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == unknown_key)
            file.unknown = captured_keys(field.captured);
        else if (field.key == "connections")
            file.connections = field_from_node(field.node(), field.line, profile_section_from_node);
        else if (field.key == "sources")
            file.sources = field_from_node(field.node(), field.line, profile_section_from_node);
        else if (field.key == "destinations")
            file.destinations = field_from_node(field.node(), field.line, profile_section_from_node);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return file;
}

std::string describe(const ProfileEntry& entry) {
    RecordText text;
    text.add("target", entry.target);
    text.add("targets", entry.targets);
    text.add_flag("outputs", entry.outputs);
    return text.done();
}

std::string describe(const ProfilesFile& file) {
    RecordText text;
    text.add("connections", file.connections);
    text.add("sources", file.sources);
    text.add("destinations", file.destinations);
    text.add_list("$unknown", file.unknown);
    return text.done();
}

}  // namespace kiv
