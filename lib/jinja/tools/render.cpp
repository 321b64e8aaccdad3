// jinja-render: renders a template file with a JSON file as its context and prints the output
// or the error. With --corpus it renders every case of a corpus file and compares each result
// with the golden file, printing the cases that differ.
//
//   jinja-render [--lenient] [--keep-trailing-newline] TEMPLATE [CONTEXT.json]
//   jinja-render --corpus CASES.json GOLDEN.json

#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "lib/jinja/environment.h"
#include "lib/jinja/tools/json_value.h"

namespace {

using json = nlohmann::ordered_json;

// Nothing is returned when the file can't be opened, while an empty file gives an empty string.
// Binary mode keeps line ends as the file has them, so a CR LF reaches the caller unchanged on
// every platform.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    bool ok;
    std::string text;  // the output, or the error
};

// Every case gets an environment of its own, so the templates and settings of one case never reach
// the next. The extra templates go in before the render. One that isn't accepted ends the case
// with its error, the same outcome as a failed render.
Outcome render_case(const std::string& source, const json& context, bool lenient, bool keep_newline,
                    const json& templates) {
    jinja::Settings settings;
    settings.undefined = lenient ? jinja::Undefined::chainable : jinja::Undefined::strict;
    settings.keep_trailing_newline = keep_newline;
    jinja::Environment env(settings);
    for (const auto& [name, text] : templates.items()) {
        if (auto r = env.add_template(name, text.get<std::string>()); !r) return {false, r.error().text()};
    }
    auto r = env.render_string("template", source, jinja::value_from_json(context));
    if (!r) return {false, r.error().text()};
    return {true, std::move(*r)};
}

// The exit status is 0 when every case matches, 1 when some differ or have no golden entry, and 2
// when a file can't be read.
int run_corpus(const std::string& cases_path, const std::string& golden_path) {
    auto cases_text = read_file(cases_path);
    auto golden_text = read_file(golden_path);
    if (!cases_text || !golden_text) {
        std::cerr << "can't read the corpus or the golden file\n";
        return 2;
    }
    json cases = json::parse(*cases_text);
    json golden = json::parse(*golden_text);
    int failures = 0, count = 0;
    for (const auto& c : cases) {
        std::string name = c.at("name");
        // Such a case is a failure but isn't rendered, so it raises the second number of the
        // summary and not the first.
        if (!golden.contains(name)) {
            std::cout << "MISSING GOLDEN " << name << "\n";
            ++failures;
            continue;
        }
        const json& want = golden.at(name);
        // A case needs only a name and a template. Without the other fields it gets an empty
        // context, strict undefined values, no kept trailing newline and no extra templates.
        Outcome got =
            render_case(c.at("template"), c.value("context", json::object()),
                        c.value("undefined", "strict") == "chainable",
                        c.value("keep_trailing_newline", false), c.value("templates", json::object()));
        ++count;
        bool want_ok = want.at("ok");
        // Where an error is expected any error will do, as its text isn't compared. The expected
        // output is read last, so a golden entry for an error needs no `output`.
        if (got.ok == want_ok && (!got.ok || got.text == want.at("output").get<std::string>())) continue;
        ++failures;
        // Texts are dumped as JSON strings, so that line breaks, tabs and quotes show as escapes
        // and a difference in white space can be seen.
        std::cout << "DIFF " << name << "\n  template: " << json(c.at("template")).dump()
                  << "\n  expected: " << (want_ok ? json(want.at("output")).dump() : "an error")
                  << "\n  got:      " << (got.ok ? json(got.text).dump() : "error: " + got.text) << "\n";
    }
    std::cout << count << " cases, " << failures << " differ\n";
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--corpus") return run_corpus(args[1], args[2]);
    bool lenient = false, keep = false;
    std::vector<std::string> files;
    // Flags may stand before, between or after the files. The first name left is the template, the
    // second its context.
    for (const auto& a : args) {
        if (a == "--lenient")
            lenient = true;
        else if (a == "--keep-trailing-newline")
            keep = true;
        else
            files.push_back(a);
    }
    if (files.empty() || files.size() > 2) {
        std::cerr << "usage: jinja-render [--lenient] [--keep-trailing-newline] TEMPLATE [CONTEXT.json]\n"
                     "       jinja-render --corpus CASES.json GOLDEN.json\n";
        return 2;
    }
    auto source = read_file(files[0]);
    if (!source) {
        std::cerr << "can't read " << files[0] << "\n";
        return 2;
    }
    json context = json::object();
    if (files.size() == 2) {
        auto text = read_file(files[1]);
        if (!text) {
            std::cerr << "can't read " << files[1] << "\n";
            return 2;
        }
        // A context that doesn't parse ends with status 2, as an unreadable file does. Status 1 is
        // for a template that fails.
        try {
            context = json::parse(*text);
        } catch (const json::exception& e) {
            std::cerr << files[1] << ": " << e.what() << "\n";
            return 2;
        }
    }
    jinja::Settings settings;
    settings.undefined = lenient ? jinja::Undefined::chainable : jinja::Undefined::strict;
    settings.keep_trailing_newline = keep;
    jinja::Environment env(settings);
    auto r = env.render_string(files[0], *source, jinja::value_from_json(context));
    if (!r) {
        std::cerr << r.error().text() << "\n";
        return 1;
    }
    std::cout << *r;
    return 0;
}
