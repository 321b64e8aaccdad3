#include "kiv-core/src/render/limited.h"

#include "kiv-core/src/render/forbidden.h"
#include "kiv-core/src/values/registration.h"
#include "lib/jinja/environment.h"

namespace kiv {

// Variables and overrides are kept for var() and env_var(), registered here once they exist.
Limited::Limited(const RunContext& context, const nlohmann::ordered_json& /*variables*/,
                 const std::vector<std::pair<std::string, std::string>>& /*overrides*/)
    : env_(std::make_unique<jinja::Environment>(jinja::Settings{.undefined = jinja::Undefined::strict})) {
    register_mutable_collections(*env_);
    register_date_functions(*env_, context.calendar, context.date);
    register_number_filters(*env_, context.locale);
    register_forbidden_names(*env_);
}

Limited::~Limited() = default;
Limited::Limited(Limited&&) noexcept = default;

}  // namespace kiv
