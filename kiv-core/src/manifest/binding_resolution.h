#pragma once
// What the manifest reads of the connections the load resolved for one Binding.

#include <optional>
#include <string>
#include <vector>

namespace kiv {

struct Set;

struct ResolvedQueryEntry {
    std::string name;
    std::vector<std::string> depends_on;  // `<source>.<table>`, in order of first use
    std::optional<std::string> connection;
};

struct BindingResolution {
    std::optional<std::string> profile;
    std::vector<ResolvedQueryEntry> queries;
    std::vector<std::optional<std::string>> destination_profiles;  // numbered across the outputs
};

// None when the load resolved no connections for the Binding.
std::optional<BindingResolution> binding_resolution(const Set& binding);

// The distinct dependency names over the entries, in order of first appearance.
std::vector<std::string> distinct_dependencies(const std::vector<ResolvedQueryEntry>& queries);

}  // namespace kiv
