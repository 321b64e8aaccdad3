/*
 * Turns the top node of a profiles document into a ProfilesFile and renders such records back as
 * text. Each record has one table that ties a key name to a member and its reader, and both
 * record_from_node and describe_record take that table, so a key added there reaches both. Reading
 * goes from the file to a section, to its named profiles, and from there to their targets.
 */
#include "kiv-core/src/config/profiles_file.h"

#include "kiv-core/src/config/key_fields.h"

namespace kiv {
namespace {

// There is no capture row here, unlike in profiles_fields: ProfileEntry has no member that could
// hold unlisted keys.
KeyFields profile_fields(ProfileEntry& entry) {
    return {
        given("target", entry.target, string_from_node),
        given("targets", entry.targets, profile_targets_from_node),
        flag("outputs", entry.outputs),
    };
}

KeyFields profiles_fields(ProfilesFile& file) {
    return {
        given("connections", file.connections, profile_section_from_node),
        given("sources", file.sources, profile_section_from_node),
        given("destinations", file.destinations, profile_section_from_node),
        capture(file.unknown, captured_keys),
    };
}

}  // namespace

NodeResult<std::vector<Named<nlohmann::ordered_json>>> profile_targets_from_node(const Raw& node,
                                                                                 std::uint64_t line) {
    return named_entries_from_node(node, line);
}

NodeResult<ProfileEntry> profile_entry_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<ProfileEntry>(node, line, profile_fields);
}

NodeResult<ProfileSection> profile_section_from_node(const Raw& node, std::uint64_t line) {
    return loose_named_from_node(node, line, profile_entry_from_node);
}

NodeResult<ProfilesFile> profiles_file_from_node(const Raw& root) {
    return record_from_node<ProfilesFile>(root, root.line, profiles_fields);
}

std::string describe(const ProfileEntry& entry) { return describe_record(entry, profile_fields); }
std::string describe(const ProfilesFile& file) { return describe_record(file, profiles_fields); }

}  // namespace kiv
