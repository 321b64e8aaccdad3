/*
 * Builds a Renderer from two layers and renders templates through it. `create` asks the macro
 * set-up for a base environment that Renderers with an equal key share, lays the Renderer's own
 * environment over it, and gives the same slots to the lookups and the template functions.
 * `render_template` compiles through the set-up's shared store, renders, and turns an engine error
 * into a located message. The functions at the end carry data between the slots and the calling
 * code; the slots sit behind shared pointers, so a const Renderer is enough for them.
 */
#include "kiv-core/src/render/renderer.h"

#include <algorithm>

#include "kiv-core/src/lookups/lookup_tables.h"
#include "kiv-core/src/render/compiled_templates.h"
#include "kiv-core/src/render/lookup_state.h"
#include "kiv-core/src/render/macro_files.h"
#include "kiv-core/src/render/markdown_output.h"
#include "kiv-core/src/render/render_names.h"
#include "kiv-core/src/render/shared_names.h"
#include "lib/jinja/environment.h"

namespace kiv {

// `jinja::Environment` is only declared in the header, so the members that may destroy `env_` have
// to be defined here, where its full type is known.
Renderer::Renderer() = default;
Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

namespace {

// Both layers are made with these settings, so macros compiled in the base treat undefined names
// and escaping as the Renderer's own templates do.
jinja::Settings renderer_settings(bool lenient) {
    jinja::Settings settings;
    settings.keep_trailing_newline = true;
    settings.undefined = lenient ? jinja::Undefined::chainable : jinja::Undefined::strict;
    settings.auto_escape = markdown_auto_escape;
    settings.formatter = markdown_formatter;
    return settings;
}

// The names and macro templates that every Renderer of the set-up with the same calendar, run
// date, locale and strictness shares.
SharedNames::MadeBase make_base_environment(const RendererOptions& options, const MacroSetup& macros) {
    auto base = std::make_shared<jinja::Environment>(renderer_settings(options.lenient));
    register_shared_names(*base, options.context, options.lenient);
    for (const MacroTemplate& tmpl : macros.namespaces->templates) {
        if (!tmpl.added) continue;
        auto compiled = macros.compiled->get(*base, tmpl.name, tmpl.source);
        // One macro template that doesn't compile fails the whole base, and with it `create`.
        if (!compiled) return std::unexpected(template_error_text(macros.spans, tmpl.name, compiled.error()));
        base->add_template(tmpl.name, std::move(*compiled));
    }
    return base;
}

}  // namespace

std::expected<Renderer, TemplateErrorText> Renderer::create(const RendererOptions& options) {
    std::shared_ptr<const MacroSetup> macros = options.macros;
    if (!macros) macros = read_macro_setup(options.project_dir, options.macro_files, options.packages);
    // This has to come before the base is made: `make_base_environment` and `macro_header`
    // dereference `namespaces` without checking it.
    if (!macros->namespaces) return std::unexpected(macros->namespaces.error());
    // The key must hold everything the shared names read. `make_base_environment` gets the whole
    // context, so a shared name that read, say, `report` would show the value of whichever
    // Renderer made the base first. Two Bindings that differ only in run date get different keys.
    const SharedNamesKey key{.calendar = options.context.calendar,
                             .run_date = options.context.date,
                             .locale = options.context.locale,
                             .lenient = options.lenient};
    auto base = macros->names->base_environment(key, [&] { return make_base_environment(options, *macros); });
    if (!base) return std::unexpected(std::move(base.error()));

    Renderer renderer;
    renderer.env_ =
        std::make_unique<jinja::Environment>(renderer_settings(options.lenient), std::move(*base));
    auto lookups = std::make_shared<LookupState>();
    lookups->tables = options.lookup_tables;
    if (!lookups->tables)
        lookups->tables = std::make_shared<const LookupTables>(options.project_dir, options.lookups);
    // This is the slot object that `take_render_warnings` empties, not a copy, so a lookup's
    // warnings reach the caller. Moving the Renderer moves the pointers and leaves the slots where
    // they are.
    lookups->warnings = renderer.slots_.render_warnings;
    lookups->inline_max_rows = options.lookup_inline_max_rows;
    // A form given in the options wins; the connection type decides only when there is none.
    lookups->inline_form = options.inline_form.value_or(inline_form_of(options.connection_type));
    lookups->varies_by_binding = renderer.slots_.varies_by_binding;
    lookups->session = options.session;
    lookups->inline_loadable = options.inline_loadable_lookups;
    register_renderer_names(*renderer.env_, options, renderer.slots_, lookups);
    register_template_functions(*renderer.env_, options, *macros, renderer.slots_, lookups);
    // Moved last, because the registration above still reads `*macros`. From here the Renderer
    // keeps the set-up alive, and with it what `macro_header`, `compiled` and `file_texts` return
    // by reference.
    renderer.macros_ = std::move(macros);
    return renderer;
}

const std::string& Renderer::macro_header() const { return macros_->namespaces->header; }

CompiledTemplates& Renderer::compiled() const { return *macros_->compiled; }

FileTexts& Renderer::file_texts() const { return *macros_->texts; }

TemplateErrorText Renderer::error_text(const std::string& default_file, const jinja::Error& error) const {
    return template_error_text(macros_->spans, default_file, error);
}

std::expected<std::string, TemplateErrorText> render_template(const Renderer& renderer,
                                                              const std::string& name,
                                                              const std::string& source,
                                                              const jinja::Value& context, bool markdown) {
    // The text is copied once here so that the compiled form can share ownership of it; a caller
    // that already holds a shared text avoids the copy with the other overload.
    return render_template(renderer, name, std::make_shared<const std::string>(source), context, markdown);
}

std::expected<std::string, TemplateErrorText> render_template(const Renderer& renderer,
                                                              const std::string& name,
                                                              std::shared_ptr<const std::string> source,
                                                              const jinja::Value& context, bool markdown) {
    const RenderSlots& slots = renderer.slots();
    // Both slots start empty for each render: `columns` answers must not outlive their render, and
    // an error text left by an earlier one would replace this one's message below. Source uses and
    // warnings are left alone and pile up over several renders until they are taken.
    slots.columns_memo->take();
    slots.raised_error->take();
    std::string engine_name = name;
    // Only the engine sees the suffix, which keeps the markdown and the plain form of one text
    // apart by name. Errors are reported under the plain `name`.
    if (markdown) engine_name += markdown_name_suffix;
    auto compiled = renderer.compiled().get(renderer.environment(), std::move(engine_name),
                                            renderer.macro_header(), std::move(source));
    if (!compiled) return std::unexpected(renderer.error_text(name, compiled.error()));
    auto rendered = renderer.environment().render(**compiled, context);
    if (rendered) return std::move(*rendered);
    TemplateErrorText error = renderer.error_text(name, rendered.error());
    // A text that a template function left in the slot replaces the engine's message only; the
    // rest of the error stays as `error_text` located it.
    if (auto raised = slots.raised_error->take()) error.message = std::move(*raised);
    return std::unexpected(std::move(error));
}

std::vector<SourceUse> take_source_uses(const Renderer& renderer) {
    std::vector<SourceUse> kept;
    // `take` empties the slot and releases its lock before the loop starts. Uses (a, x), (b, y),
    // (a, x) come back as (a, x), (b, y), and a second call straight after returns nothing.
    for (SourceUse& use : renderer.slots().source_uses->take()) {
        if (std::find(kept.begin(), kept.end(), use) == kept.end()) kept.push_back(std::move(use));
    }
    return kept;
}

std::vector<std::string> take_render_warnings(const Renderer& renderer) {
    return renderer.slots().render_warnings->take();
}

void set_destination(const Renderer& renderer, std::optional<Connection> destination) {
    renderer.slots().destination->set(std::move(destination));
}

void set_schedule_turn(const Renderer& renderer, std::optional<ScheduleTurn> turn) {
    // The turn stays in force for later renders until it is set again, since `render_template`
    // doesn't reset it.
    renderer.slots().schedule->set(std::move(turn));
}

}  // namespace kiv
