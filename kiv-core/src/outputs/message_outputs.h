#pragma once
// Message outputs, built by the run engine itself: a title and a Markdown text rendered from a
// template and the Binding's results, written as `<name>.md` into the run folder, and what they
// share with `when` conditions: result sets read back into rows and the template context of
// results and other outputs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/run_error.h"
#include "kiv-core/src/results/message_result_set.h"
#include "kiv-core/src/values/locale.h"

namespace jinja {
class Value;
}

namespace kiv {

// The output's result sets, at most `row_limit` rows of each; the total count stays.
RunResult<std::vector<std::shared_ptr<const MessageResultSet>>> read_result(const BindingState& state,
                                                                            std::size_t position,
                                                                            std::uint64_t row_limit);

// {results: query name to its rows, outputs: every other named output's location, files, status}.
jinja::Value output_context(const BindingState& state, std::size_t position,
                            const std::vector<std::shared_ptr<const MessageResultSet>>& results);

// The `when` of a file output; a false one marks the output skipped.
RunResult<bool> output_when_holds(BindingState& state, std::size_t position);

// True when the message was built, written and recorded; false when the output was skipped.
RunResult<bool> build_message(BindingState& state, std::size_t position);

// What each destination will do with a message of that many characters.
std::vector<std::string> check_message_length(const BindingState& state, std::size_t position,
                                              std::uint64_t characters);

// The Binding's locale, else `en`.
numbers::Locale message_locale(const BindingState& state);

}  // namespace kiv
