/*
 * Gives the render tests a fixed run context, base options and one-line rendering. A test takes
 * render_options(), changes the fields it cares about, passes them to build_renderer() and
 * compares what rendered() returns. Success and failure both come back as a string, so one
 * comparison covers either.
 */
#pragma once
// Building template environments and rendering with them in tests.

#include <stdexcept>
#include <string>

#include "kiv-core/src/render/limited.h"
#include "kiv-core/src/render/renderer.h"
#include "lib/jinja/environment.h"

namespace kiv::testing {

// Report r, target dev, 15 March 2024 in UTC.
inline RunContext march_15() {
    RunContext context;
    context.report = "r";
    context.target = "dev";
    // The date is fixed, so expected texts don't depend on the day the tests run.
    context.date = *dates::make_day(2024, 3, 15);
    return context;
}

inline RendererOptions render_options(bool lenient) {
    RendererOptions options;
    options.context = march_15();
    options.lenient = lenient;
    options.project_name = "proj";
    return options;
}

// Options that are refused raise an exception carrying the error text, so the test stops here and
// not at a later render.
inline Renderer build_renderer(const RendererOptions& options) {
    auto renderer = Renderer::create(options);
    if (!renderer) throw std::runtime_error(renderer.error().text());
    // `*renderer` is an lvalue, so the move is needed to take the Renderer out of the result
    // instead of copying it.
    return std::move(*renderer);
}

// The output, or "error: " and the located message.
inline std::string rendered(const Renderer& renderer, const std::string& source, bool markdown = false,
                            const std::string& name = "q.sql") {
    auto out = render_template(renderer, name, source, jinja::Value(), markdown);
    return out ? *out : "error: " + out.error().text();
}

inline std::string rendered(const Limited& limited, const std::string& source) {
    auto out = limited.environment().render_string("v", source, jinja::Value());
    return out ? *out : "error: " + out.error().innermost().message();
}

}  // namespace kiv::testing
