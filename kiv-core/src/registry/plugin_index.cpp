#include "kiv-core/src/registry/plugin_index.h"

#include <limits>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/registry/registry_url.h"
#include "lib/os/read_file.h"

namespace kiv {

namespace {

using Json = nlohmann::json;

// Where an object or array sits in the document, so that a repeated member is refused only
// where this reader knows the member.
enum class Place : std::uint8_t { index, packages, package, versions, version, artifacts, artifact, other };

// One object or array that is open during parsing. keys holds the members seen so far, and
// last_key says which member the next nested container belongs to; in an array both stay empty.
struct Frame {
    Place place;
    std::set<std::string> keys;
    std::string last_key;
};

// On the way down to plugins[0].versions[0].artifacts the places run index, packages, package,
// versions, version, artifacts, and each platform's object below that is an artifact. A container
// under an unknown member is other, and so is whatever it contains.
Place child_place(const Frame* parent) {
    if (!parent) return Place::index;
    const std::string& key = parent->last_key;
    switch (parent->place) {
        case Place::index:
            return key == "plugins" ? Place::packages : Place::other;
        case Place::packages:
            return Place::package;
        case Place::package:
            return key == "versions" ? Place::versions : Place::other;
        case Place::versions:
            return Place::version;
        case Place::version:
            return key == "artifacts" ? Place::artifacts : Place::other;
        case Place::artifacts:
            return Place::artifact;
        default:
            return Place::other;
    }
}

// Places without a row here have no known members, so a repeated key in them isn't reported;
// artifacts is one, since its keys are platform names.
bool is_known_member(Place place, std::string_view key) {
    static const std::map<Place, std::set<std::string_view>> known = {
        {Place::index, {"schema", "plugins"}},
        {Place::package, {"name", "kind", "description", "provides", "versions"}},
        {Place::version, {"version", "protocol", "artifacts"}},
        {Place::artifact, {"url", "sha256", "sha256_url"}},
    };
    const auto members = known.find(place);
    return members != known.end() && members->second.contains(key);
}

// Parses strictly and notes the first known member written twice.
base::Result<Json> parse_document(std::string_view text) {
    std::vector<Frame> frames;
    std::optional<std::string> repeated;
    const Json::parser_callback_t track = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                // child_place reads the top frame before push_back can move the vector's storage,
                // so the pointer passed to it is still valid.
                frames.push_back({child_place(frames.empty() ? nullptr : &frames.back()), {}, {}});
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                frames.pop_back();
                break;
            case Json::parse_event_t::key: {
                Frame& frame = frames.back();
                frame.last_key = parsed.get<std::string>();
                // The first repeated member is kept even if more follow, and parsing goes on, so
                // that a later syntax error is reported in its place.
                if (!frame.keys.insert(frame.last_key).second &&
                    is_known_member(frame.place, frame.last_key) && !repeated)
                    repeated = frame.last_key;
                break;
            }
            case Json::parse_event_t::value:
                break;
        }
        // Returning true keeps the value in the document; the callback only observes.
        return true;
    };
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next line tests.
    Json document = Json::parse(text.begin(), text.end(), track, false);
    if (document.is_discarded()) return base::fail("the text isn't one JSON document");
    if (repeated) return base::fail(fmt::format("duplicate field `{}`", *repeated));
    return document;
}

// A member written as null is found and gives a pointer to a JSON null, so callers can tell it
// from an absent one, which gives nullptr.
const Json* member(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Reads the records of a parsed document; the first fault stops the reading and is kept.
class IndexReader {
  public:
    std::optional<Index> index(const Json& document) {
        if (!object(document, "Index")) return std::nullopt;
        const Json* schema = required(document, "schema");
        const Json* plugins = schema ? required(document, "plugins") : nullptr;
        Index index;
        // Both members are known to be present before the type of either is looked at, so a
        // missing plugins is reported ahead of a schema of the wrong type.
        if (!plugins || !u32(*schema, index.schema) || !array(*plugins)) return std::nullopt;
        for (const Json& entry : *plugins) {
            if (!package(entry, index.plugins.emplace_back())) return std::nullopt;
        }
        return index;
    }

    std::string fault() const { return fault_; }

  private:
    bool package(const Json& value, RegistryPackage& package) {
        if (!object(value, "RawPackage")) return false;
        const Json* name = required(value, "name");
        const Json* versions = name ? required(value, "versions") : nullptr;
        if (!versions || !string(*name, package.name)) return false;
        std::optional<PluginKind> kind;
        // A null kind counts as absent, whereas a null description or provides below is a type
        // fault.
        if (const Json* word = member(value, "kind"); word && !word->is_null() && !plugin_kind(*word, kind))
            return false;
        if (const Json* description = member(value, "description");
            description && !string(*description, package.description))
            return false;
        if (const Json* provides = member(value, "provides")) {
            if (!array(*provides)) return false;
            for (const Json& entry : *provides)
                if (!plugin_id(entry, package.provides)) return false;
        }
        // A package named pg of kind source, with provides absent or empty, gets the single id
        // made of source and pg. A provides with entries leaves kind without effect, though kind
        // must still be a known word.
        if (package.provides.empty() && kind) package.provides.push_back(PluginId{*kind, package.name});
        if (!array(*versions)) return false;
        for (const Json& entry : *versions)
            if (!version(entry, package.versions.emplace_back())) return false;
        return true;
    }

    bool version(const Json& value, IndexVersion& version) {
        if (!object(value, "IndexVersion")) return false;
        const Json* text = required(value, "version");
        const Json* artifacts = text ? required(value, "artifacts") : nullptr;
        std::string written;
        if (!artifacts || !string(*text, written)) return false;
        auto parsed = semver::parse_version(written);
        if (!parsed) return fail(parsed.error().message);
        version.version = std::move(*parsed);
        // An absent protocol leaves the value that IndexVersion starts with.
        if (const Json* protocol = member(value, "protocol"); protocol && !u32(*protocol, version.protocol))
            return false;
        if (!artifacts->is_object())
            return fail(fmt::format("invalid type: {}, expected a map", artifacts->type_name()));
        for (const auto& [platform, entry] : artifacts->items())
            if (!artifact(entry, version.artifacts[platform])) return false;
        return true;
    }

    bool artifact(const Json& value, Artifact& artifact) {
        if (!object(value, "Artifact")) return false;
        const Json* url = required(value, "url");
        if (!url || !string(*url, artifact.url)) return false;
        // An absent sha256 leaves the field at its initial value, but null is refused; sha256_url
        // takes both absent and null as not given.
        if (const Json* sha = member(value, "sha256"); sha && !string(*sha, artifact.sha256)) return false;
        if (const Json* sha_url = member(value, "sha256_url"); sha_url && !sha_url->is_null()) {
            if (!string(*sha_url, artifact.sha256_url.emplace())) return false;
        }
        return true;
    }

    bool plugin_kind(const Json& value, std::optional<PluginKind>& kind) {
        std::string word;
        if (!string(value, word)) return false;
        kind = parse_plugin_kind(word);
        if (!kind)
            return fail(
                fmt::format("unknown variant `{}`, expected one of `source`, `format`, `destination`", word));
        return true;
    }

    bool plugin_id(const Json& value, std::vector<PluginId>& ids) {
        std::string text;
        if (!string(value, text)) return false;
        auto id = parse_plugin_id(text);
        if (!id) return fail(id.error().message);
        ids.push_back(std::move(*id));
        return true;
    }

    const Json* required(const Json& object, const char* name) {
        const Json* found = member(object, name);
        if (!found) fail(fmt::format("missing field `{}`", name));
        return found;
    }

    bool object(const Json& value, std::string_view record) {
        return value.is_object() ||
               fail(fmt::format("invalid type: {}, expected struct {}", value.type_name(), record));
    }

    bool array(const Json& value) {
        return value.is_array() ||
               fail(fmt::format("invalid type: {}, expected a sequence", value.type_name()));
    }

    bool string(const Json& value, std::string& out) {
        if (!value.is_string())
            return fail(fmt::format("invalid type: {}, expected a string", value.type_name()));
        out = value.get<std::string>();
        return true;
    }

    bool u32(const Json& value, std::uint32_t& out) {
        if (!value.is_number()) return fail(fmt::format("invalid type: {}, expected u32", value.type_name()));
        // The parser stores whole numbers without a minus sign or fraction as unsigned, so -1 and
        // 1.0 are numbers yet are refused here; 4294967295 passes and 4294967296 doesn't.
        if (!value.is_number_unsigned() ||
            value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
            return fail(fmt::format("invalid value: {}, expected u32", value.dump()));
        out = static_cast<std::uint32_t>(value.get<std::uint64_t>());
        return true;
    }

    // Returns false so that callers can record a fault and leave in one statement. A fault already
    // held is kept and never cleared, so a reader serves one document.
    bool fail(std::string fault) {
        if (fault_.empty()) fault_ = std::move(fault);
        return false;
    }

    std::string fault_;
};

}  // namespace

base::Result<Index> parse_plugin_index(std::string_view text, std::string_view location) {
    const auto invalid = [&](std::string_view fault) {
        return base::fail(fmt::format("the plugin registry at {} isn't a valid index: {}", location, fault));
    };
    auto document = parse_document(text);
    if (!document) return invalid(document.error().message);
    IndexReader reader;
    std::optional<Index> index = reader.index(*document);
    if (!index) return invalid(reader.fault());
    return std::move(*index);
}

base::Result<Index> fetch_plugin_index(std::string_view location) {
    if (location.starts_with("http://") || location.starts_with("https://"))
        return base::fail(fmt::format("can't fetch {}: this kiv doesn't download from the web", location));
    std::string_view path = location;
    if (path.starts_with("file://")) path.remove_prefix(7);
    auto text = os::read_whole_file(std::filesystem::path(path));
    if (!text) return base::fail(fmt::format("can't read {}: {}", path, text.error().message));
    return parse_plugin_index(*text, location);
}

base::Result<Index> load_default_registry_index() { return fetch_plugin_index(registry_url()); }

}  // namespace kiv
