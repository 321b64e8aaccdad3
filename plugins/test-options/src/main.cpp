// kiv-plugin-test-options: started as `<path>`, it reads `<path>.json`:
//   {"kind": "destination", "name": "mail", "version": "1.0.0", "capabilities": ["message"],
//    "errors": {"<options as compact JSON>": ["problem", ...]}, "fail": "message",
//    "connection_fields": [{"name": "host", "required": true}, ...], "describe_fail": "message"}
// and answers `hello`, `describe` and `validate` from it (options not listed are valid; with
// `fail`, every `validate` is answered with that error; `describe` gives the connection fields,
// or with `describe_fail` that error), appending each `validate` request's options as one line to
// `<path>.requests`.

#include <fstream>
#include <iterator>
#include <string>

#include "kiv-protocol/src/plugin_side/serve.h"
#include "kiv-protocol/src/wire/field_readers.h"

namespace {

using kiv::HandlerResult;
using kiv::Json;
namespace reply = kiv::reply;

class OptionsPlugin : public kiv::PluginHandler {
  public:
    explicit OptionsPlugin(std::string path) : path_(std::move(path)) {
        std::ifstream in(path_ + ".json");
        spec_ = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
        if (!spec_.is_object()) spec_ = Json::object();
    }

    reply::Hello hello() override {
        reply::Hello hello;
        const std::string kind = spec_.value("kind", "format");
        hello.kind = kind == "destination" ? kiv::PluginKind::destination
                     : kind == "source"    ? kiv::PluginKind::source
                                           : kiv::PluginKind::format;
        hello.name = spec_.value("name", "test-options");
        hello.version = spec_.value("version", "0.0.1");
        hello.capabilities = spec_.value("capabilities", std::vector<std::string>{});
        return hello;
    }

    HandlerResult handle(const kiv::PluginRequest& request, kiv::RequestContext&) override {
        if (std::holds_alternative<kiv::request::Describe>(request)) return describe();
        if (auto* validate = std::get_if<kiv::request::Validate>(&request)) {
            const std::string text = validate->options.dump();
            std::ofstream(path_ + ".requests", std::ios::app) << text << "\n";
            if (spec_.contains("fail")) return std::unexpected(reply::Error{spec_.value("fail", ""), {}, {}});
            reply::Validated validated;
            const Json errors = spec_.value("errors", Json::object());
            if (auto found = errors.find(text); found != errors.end())
                validated.errors = found->get<std::vector<std::string>>();
            return validated;
        }
        return std::unexpected(kiv::unsupported_request(request, "test-options/unsupported"));
    }

  private:
    HandlerResult describe() const {
        if (spec_.contains("describe_fail"))
            return std::unexpected(reply::Error{spec_.value("describe_fail", ""), {}, {}});
        reply::Describe described;
        if (auto fields = spec_.find("connection_fields"); fields != spec_.end()) {
            auto read = kiv::read_connection_fields(*fields);
            if (!read) return std::unexpected(reply::Error{read.error().message, {}, {}});
            described.connection_fields = std::move(*read);
        }
        return described;
    }

    std::string path_;
    Json spec_;
};

}  // namespace

int main(int, char** argv) {
    OptionsPlugin plugin(argv[0]);
    return kiv::serve_plugin(plugin);
}
