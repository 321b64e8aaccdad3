#pragma once
// The `target` and `run` values: the environment a Binding runs against, and the names, dates
// and time zone of its run. Both are built once per environment from the run context and only
// read afterwards.

#include <memory>
#include <string>
#include <string_view>

#include "kiv-core/src/render/render_slots.h"
#include "kiv-core/src/render/run_context.h"
#include "lib/jinja/object.h"

namespace kiv {

class TargetValue final : public jinja::Object {
  public:
    explicit TargetValue(std::string name) : name_(std::move(name)) {}
    std::optional<jinja::Value> get_value(const jinja::Value& key) const override;
    jinja::Result<void> render(std::string& out) const override;
    void debug_text(std::string& out) const override;

  private:
    std::string name_;
};

class RunValue final : public jinja::Object {
  public:
    // `turn`, when given, can stand in for the context's schedule (see ScheduleTurn); `now_read`,
    // when given, is set whenever the clock's `now` is read, which no two renders share.
    explicit RunValue(RunContext context, std::shared_ptr<ScheduleSlot> turn = nullptr,
                      std::shared_ptr<Locked<bool>> now_read = nullptr)
        : context_(std::move(context)), turn_(std::move(turn)), now_read_(std::move(now_read)) {}
    std::optional<jinja::Value> get_value(const jinja::Value& key) const override;
    jinja::Result<jinja::Value> call_method(jinja::State& state, std::string_view name,
                                            jinja::Arguments& args) const override;
    void debug_text(std::string& out) const override;

  private:
    std::optional<jinja::Value> attribute(std::string_view name) const;
    std::optional<std::string> schedule() const;

    void note_now_read() const;

    RunContext context_;
    std::shared_ptr<ScheduleSlot> turn_;
    std::shared_ptr<Locked<bool>> now_read_;
};

}  // namespace kiv
