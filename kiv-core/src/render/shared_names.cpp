/*
 * Looks up a base environment by comparing a key with each kept one in turn. One lock covers
 * search, making and storing, so threads that ask at once for a new key take turns, and the later
 * ones find what the first kept.
 */
#include "kiv-core/src/render/shared_names.h"

#include "lib/jinja/environment.h"

namespace kiv {
namespace {

bool same_calendar(const dates::Calendar& a, const dates::Calendar& b) {
    return a.tz.name == b.tz.name && a.tz.tz == b.tz.tz && a.week_start == b.week_start &&
           a.numbering == b.numbering;
}

bool same_locale(const numbers::Locale& a, const numbers::Locale& b) {
    return a.tag == b.tag && a.decimal == b.decimal && a.group == b.group &&
           a.currency_after == b.currency_after && a.currency_space == b.currency_space &&
           a.percent_space == b.percent_space;
}

// A field added to the key must be compared here as well, or environments that differ in it would
// be shared.
bool same_key(const SharedNamesKey& a, const SharedNamesKey& b) {
    return a.run_date == b.run_date && a.lenient == b.lenient && same_calendar(a.calendar, b.calendar) &&
           same_locale(a.locale, b.locale);
}

}  // namespace

SharedNames::MadeBase SharedNames::base_environment(const SharedNamesKey& key,
                                                    const std::function<MadeBase()>& make) {
    // `make` runs under this lock, which is not recursive, so it must not call back into the same
    // SharedNames.
    std::lock_guard lock(mutex_);
    for (const Kept& kept : kept_) {
        if (same_key(kept.key, key)) return kept.base;
    }
    MadeBase made = make();
    if (made) kept_.push_back(Kept{key, *made});
    return made;
}

}  // namespace kiv
