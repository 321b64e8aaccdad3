#pragma once
// The full template environment of a project or a Binding: every template function, the
// project's and the packages' macros behind a one-line header, and the slots through which
// template functions report back to the code that rendered.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "kiv-core/src/render/render_slots.h"
#include "kiv-core/src/render/renderer_options.h"
#include "kiv-core/src/render/template_error_text.h"

namespace jinja {
class Environment;
class Value;
struct Error;
}  // namespace jinja

namespace kiv {

class CompiledTemplates;
class FileTexts;

class Renderer {
  public:
    static std::expected<Renderer, TemplateErrorText> create(const RendererOptions& options);
    ~Renderer();
    Renderer(Renderer&&) noexcept;
    Renderer& operator=(Renderer&&) noexcept;

    const jinja::Environment& environment() const { return *env_; }
    const std::string& macro_header() const;
    // Shared with every Renderer built from the same macro set-up.
    CompiledTemplates& compiled() const;
    FileTexts& file_texts() const;
    const RenderSlots& slots() const { return slots_; }

    // The located message of an engine error, lines inside macro files mapped to those files.
    TemplateErrorText error_text(const std::string& default_file, const jinja::Error& error) const;

  private:
    Renderer();

    std::unique_ptr<jinja::Environment> env_;
    RenderSlots slots_;
    std::shared_ptr<const MacroSetup> macros_;
};

// Renders `source` under `name` with the macro header in front; `context` is a map of values
// or undefined for none. Markdown mode escapes printed values for markdown.
std::expected<std::string, TemplateErrorText> render_template(const Renderer& renderer,
                                                              const std::string& name,
                                                              const std::string& source,
                                                              const jinja::Value& context, bool markdown);
// The same for a text held elsewhere too (a file's, as read once): its compiled form shares it.
std::expected<std::string, TemplateErrorText> render_template(const Renderer& renderer,
                                                              const std::string& name,
                                                              std::shared_ptr<const std::string> source,
                                                              const jinja::Value& context, bool markdown);

// The (source, table) pairs recorded since the last take, each once, in order of first use.
std::vector<SourceUse> take_source_uses(const Renderer& renderer);
// The warnings recorded since the last take, in order.
std::vector<std::string> take_render_warnings(const Renderer& renderer);
// What `destination` stands for from now on; the run engine sets it around a destination's
// path and options and clears it afterwards.
void set_destination(const Renderer& renderer, std::optional<Connection> destination);
// The schedule the next renders are for; none gives back the run context's.
void set_schedule_turn(const Renderer& renderer, std::optional<ScheduleTurn> turn);

}  // namespace kiv
