#pragma once
// Template scans for the loader's tests, standing in for the template side: plain patterns over
// the text, enough to drive the loader's own rules.

#include <regex>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/config/var_schema.h"
#include "kiv-core/src/load/loader_services.h"

namespace kiv::testing {

class PatternScans : public TemplateScans {
  public:
    std::optional<SyntaxProblem> check_template_syntax(std::string_view,
                                                       std::string_view text) const override {
        const std::string body(text);
        const std::size_t open = body.find("{{");
        if (open != std::string::npos && body.find("}}", open) == std::string::npos)
            return SyntaxProblem{line_at(body, open), "unexpected end of template"};
        return std::nullopt;
    }

    std::vector<NameAtLine> find_ref_targets(std::string_view text) const override {
        return matches(std::string(text), std::regex(R"(ref\(\s*['"]([^'"]+)['"]\s*\))"));
    }

    std::vector<NameAtLine> find_attribute_refs(std::string_view text,
                                                std::string_view object) const override {
        const std::string name(object);
        return matches(std::string(text), std::regex("\\b" + name + R"((?:\.(\w+)|\[\s*'(\w+)'\s*\]))"));
    }

    // Two of the variable rules, enough to see where the loader reports their texts.
    std::vector<std::string> check_variable_declaration(const Definition& definition,
                                                        std::string_view name) const override {
        if (definition.pattern && definition.type != VariableType::string)
            return {fmt::format("variable `{}`: `pattern` applies only to type string", name)};
        return {};
    }
    std::optional<std::string> check_variable_value(const Definition& definition, std::string_view name,
                                                    const nlohmann::ordered_json& value) const override {
        if (definition.type == VariableType::integer && !value.is_number_integer())
            return fmt::format("variable `{}` must have type integer", name);
        return std::nullopt;
    }

  private:
    static std::uint64_t line_at(const std::string& text, std::size_t pos) {
        return 1 + static_cast<std::uint64_t>(
                       std::count(text.begin(), text.begin() + static_cast<long>(pos), '\n'));
    }

    static std::vector<NameAtLine> matches(const std::string& text, const std::regex& pattern) {
        std::vector<NameAtLine> found;
        for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
            const std::string name = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
            found.push_back({name, line_at(text, static_cast<std::size_t>(it->position()))});
        }
        return found;
    }
};

// The built steps with the pattern scans. Connections are decided by rendering with the real
// template engine, which the pattern scans stand in for: those plans have tests of their own.
class PatternServices : public LoaderServices {
  public:
    using LoaderServices::LoaderServices;
    void plan_connections(LoadContext&) const override {}
};

inline const LoaderServices& pattern_services() {
    static const PatternScans scans;
    static const PatternServices services(scans);
    return services;
}

}  // namespace kiv::testing
