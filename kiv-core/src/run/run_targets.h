#pragma once
// Which target every connection and destination profile of a run uses.

#include <string>
#include <vector>

namespace kiv {

struct UsedProfile {
    std::string role;  // "connection" or "destination"
    std::string profile;
    std::string target;
    bool deliver = true;
};

struct RunTargets {
    std::string name;
    std::string from;  // "--target", "KIV_TARGET" or "default"
    std::vector<UsedProfile> profiles;
};

}  // namespace kiv
