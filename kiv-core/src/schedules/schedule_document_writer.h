#pragma once
// The schedule document's text written as it is produced: the same bytes as the masked,
// indented text of the whole value (pretty_json_text of expand_schedule_occurrences), while
// only one occurrence at a time is made. Each schedule's occurrences share all their text but
// a few strings, so that text is laid out once per schedule (and Binding) and filled per firing.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "kiv-core/src/schedules/schedule_listing.h"

namespace kiv {

// Receives the text in pieces of about a megabyte, in order.
using TextSink = std::function<void(std::string_view)>;

// `secrets`: the values to mask, as the secret store lists them (none when masking is off).
void write_schedule_document(const ScheduleListing& listing, std::span<const std::string> secrets,
                             const TextSink& write);

}  // namespace kiv
