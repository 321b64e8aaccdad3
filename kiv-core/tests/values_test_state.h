/*
 * Stands in for a render in progress: the template name, line and escape mode are constants, the
 * operations that return a Result fail with `invalid_operation`, and the two accessors that have
 * no way to report failure throw.
 */
#pragma once
// A render state for calling host functions and methods directly in tests.

#include <stdexcept>

#include "lib/jinja/state.h"

namespace kiv::testing {

class TestState final : public jinja::State {
  public:
    // A reference cannot be empty and there is no environment to refer to, so code that asks for
    // one gets an exception.
    const jinja::Environment& environment() const override { throw std::logic_error("no environment"); }
    std::string_view template_name() const override { return "test"; }
    std::uint32_t line() const override { return 1; }
    std::string_view escape_mode() const override { return {}; }
    jinja::Undefined undefined_mode() const override { throw std::logic_error("no undefined mode"); }
    jinja::Result<std::string> render(const jinja::Template&, const jinja::Value&) override {
        return jinja::fail(jinja::ErrorKind::invalid_operation, "no render");
    }
    jinja::Result<jinja::Value> module(std::string_view) override {
        return jinja::fail(jinja::ErrorKind::invalid_operation, "no modules");
    }
    jinja::Result<jinja::Value> call(const jinja::Value&, jinja::Arguments&) override {
        return jinja::fail(jinja::ErrorKind::invalid_operation, "no calls");
    }
};

}  // namespace kiv::testing
