#include "kiv-core/src/dates/zone.h"

#include <algorithm>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "lib/os/read_file.h"

namespace kiv::dates {

namespace {

// The field at `index` (from 0) of a line of fields parted by blanks; empty past the last.
std::string_view field(std::string_view line, int index) {
    constexpr std::string_view blanks = " \t\r";
    for (std::size_t start = line.find_first_not_of(blanks); start != std::string_view::npos; --index) {
        const std::size_t end = std::min(line.find_first_of(blanks, start), line.size());
        if (index == 0) return line.substr(start, end - start);
        start = line.find_first_not_of(blanks, end);
    }
    return {};
}

// The zone and link names of the installed database: the second field of its zone lines ("Z
// name offset ..."), the third of its link lines ("L target name"). Names are checked against
// this set before a zone file is opened, so a name can never reach the file system as a path.
// Read once a process, a line at a time without a stream: most of the file's 4,600 lines are
// rules, and reading them through streams was most of a one-row run's instructions.
const std::set<std::string, std::less<>>& zone_names() {
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> found{"UTC"};
        const std::string database = os::read_whole_file("/usr/share/zoneinfo/tzdata.zi").value_or("");
        std::string_view rest = database;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            const std::string_view line = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            const std::string_view kind = field(line, 0);
            if (kind == "Z") found.emplace(field(line, 1));
            if (kind == "L") found.emplace(field(line, 2));
        }
        return found;
    }();
    return names;
}

}  // namespace

base::Result<Zone> parse_timezone(std::string_view text) {
    const auto fail_unknown = [&] {
        return base::fail(
            fmt::format("`{}` isn't a timezone; use an IANA name such as `UTC` or `Australia/Sydney`", text));
    };
    // The zone most runs use needs neither the database's names nor a file.
    if (text == "UTC") return utc_zone();
    if (!zone_names().contains(text)) return fail_unknown();
    Zone zone{std::string(text), {}};
    if (!cctz::load_time_zone(zone.name, &zone.tz)) return fail_unknown();
    return zone;
}

Zone utc_zone() { return Zone{"UTC", cctz::utc_time_zone()}; }

}  // namespace kiv::dates
