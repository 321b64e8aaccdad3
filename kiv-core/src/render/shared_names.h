#pragma once
// The environments that many Renderers are layered over. A load builds an environment for every
// Binding, and most of their names (the date functions and filters of the calendar, the number
// filters of the locale, list and dict, env_var, the macro templates) are the same in all of them:
// those are registered once, in a base environment, and each Renderer registers only the names
// that read its own Binding.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "kiv-core/src/dates/calendar.h"
#include "kiv-core/src/render/template_error_text.h"
#include "kiv-core/src/values/locale.h"

namespace jinja {
class Environment;
}

namespace kiv {

// What the shared names of a base environment depend on.
struct SharedNamesKey {
    dates::Calendar calendar;
    dates::Day run_date = 0;
    numbers::Locale locale;
    bool lenient = false;
};

class SharedNames {
  public:
    using Base = std::shared_ptr<const jinja::Environment>;
    using MadeBase = std::expected<Base, TemplateErrorText>;

    // The base environment of `key`, made by `make` at the first call with an equal key and kept
    // after that; a failure is not kept, so each call reports it again. Safe from any thread.
    MadeBase base_environment(const SharedNamesKey& key, const std::function<MadeBase()>& make);

  private:
    struct Kept {
        SharedNamesKey key;
        Base base;
    };
    std::mutex mutex_;
    std::vector<Kept> kept_;  // few: one per time zone, run date, locale and strictness rendered with
};

}  // namespace kiv
