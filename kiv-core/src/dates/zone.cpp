#include "kiv-core/src/dates/zone.h"

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include <fmt/format.h>

namespace kiv::dates {

namespace {

// The zone and link names of the installed database. Names are checked against this set before
// a zone file is opened, so a name can never reach the file system as a path.
const std::set<std::string, std::less<>>& zone_names() {
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> found{"UTC"};
        std::ifstream in("/usr/share/zoneinfo/tzdata.zi");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string kind, first, second;
            fields >> kind >> first >> second;
            if (kind == "Z") found.insert(first);
            if (kind == "L") found.insert(second);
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
    if (!zone_names().contains(text)) return fail_unknown();
    Zone zone{std::string(text), {}};
    if (!cctz::load_time_zone(zone.name, &zone.tz)) return fail_unknown();
    return zone;
}

Zone utc_zone() { return Zone{"UTC", cctz::utc_time_zone()}; }

}  // namespace kiv::dates
