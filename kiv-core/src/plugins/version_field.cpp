/*
 * Reads a JSON string and stores it as a semantic version when the returned field is run; the
 * target is captured by reference, so it must outlive that field.
 */
#include "kiv-core/src/plugins/version_field.h"

namespace kiv {

json::Field version_field(std::string_view key, semver::Version& into) {
    return {key,
            [&into](json::Reader& reader) -> json::Read<void> {
                auto text = reader.string();
                if (!text) return std::unexpected(text.error());
                auto parsed = semver::parse_version(*text);
                if (!parsed) return reader.fail(parsed.error().message);
                // Assigned after both failure exits, so a refused text leaves the target
                // unchanged.
                into = std::move(*parsed);
                return {};
            },
            true};
}

}  // namespace kiv
