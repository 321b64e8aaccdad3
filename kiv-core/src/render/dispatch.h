#pragma once
// dispatch(macro, namespace): the variant of a macro for the Binding's connection type, or its
// default variant, found along a search order over the project and the installed packages.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/render_slots.h"
#include "lib/jinja/object.h"

namespace kiv {

struct DispatchScope {
    std::string project_name;
    std::string connection_type;  // empty when not known
    std::vector<DispatchOrder> orders;
    std::vector<std::pair<std::string, std::string>> package_namespaces;  // package to template
    bool project_added = false;  // whether the project's namespace template exists
    bool lenient = false;
    std::shared_ptr<Locked<bool>> varies_by_binding;  // set at each call: the choice follows the type
};

// The macro that dispatch() found; calling it calls the macro and gives its output as plain
// text, so that markdown mode escapes it once. Empty names stand for nothing found (lenient).
class DispatchedMacro final : public jinja::Object {
  public:
    DispatchedMacro(std::string tmpl, std::string name)
        : template_(std::move(tmpl)), name_(std::move(name)) {}
    jinja::Result<jinja::Value> call(jinja::State& state, jinja::Arguments& args) const override;
    void debug_text(std::string& out) const override;

  private:
    std::string template_;
    std::string name_;
};

jinja::Function dispatch_function(DispatchScope scope);

}  // namespace kiv
