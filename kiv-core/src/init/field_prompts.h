#pragma once
// The questions for a plugin's declared connection fields, whose answers become the settings of
// a new profile.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/init/field_answers.h"
#include "kiv-protocol/src/wire/fields.h"
#include "lib/base/result.h"
#include "lib/term/prompt.h"

namespace kiv {

// What a destination's questions may offer from the connection set up before them.
struct SourceContext {
    std::string source_plugin;
    std::string profile;
    FieldAnswers answers;
};

// Asks every field that isn't `manual`, in the order declared, until its answer is acceptable.
// Defaults: the connection's text of the same name for a field `same_as_source` the context's
// plugin; for a secret field an env_var() reference named after the profile and the field (its
// answer is typed without echo on a terminal); else the declared default. An optional field left
// blank is left out. A relative answer to a path field is saved whole, taken from the current
// folder, as its prompt says. Fails on a read error, or at end of input where there is no default.
base::Result<FieldAnswers> prompt_connection_fields(const term::PromptStreams& streams,
                                                    std::string_view profile,
                                                    const std::vector<ConnectionField>& fields,
                                                    const std::optional<SourceContext>& context);

// ASCII letters upper-cased, digits kept, every other character one `_`.
std::string env_var_name_for_secret(std::string_view text);

bool contains_template_opener(std::string_view text);

}  // namespace kiv
