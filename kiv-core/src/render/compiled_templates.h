#pragma once
// Templates compiled once and kept, so that the environments built from one macro set-up (the
// thousands of a load) compile each text behind the macro header once rather than once each.
// Every environment that shares them parses with the same settings (renderer.cpp).

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/jinja/error.h"

namespace jinja {
class Environment;
class Template;
}  // namespace jinja

namespace kiv {

class CompiledTemplates {
  public:
    // `source` compiled under `name` by `env` at the first call with the same two, kept after
    // that; a failure is not kept, so each call reports it again. Safe from any thread.
    jinja::Result<std::shared_ptr<const jinja::Template>> get(const jinja::Environment& env, std::string name,
                                                              std::string source);
    // The same for `prefix` followed by `source`, whose compiled form shares `source`: a query
    // file of hundreds of megabytes is compiled without a copy of its text.
    jinja::Result<std::shared_ptr<const jinja::Template>> get(const jinja::Environment& env, std::string name,
                                                              std::string_view prefix,
                                                              std::shared_ptr<const std::string> source);

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const jinja::Template>> kept_;
};

}  // namespace kiv
