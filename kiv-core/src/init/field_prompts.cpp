/*
 * Asks for a plugin's connection fields one at a time and collects the accepted answers. For each
 * field a default is chosen, a header and a prompt are written to the error stream, and the line
 * read is checked, which gives a value to store, nothing to store, or a note and another round.
 * The default's rule also steers the header. Answers holding a template opener are kept as text,
 * past the checks on choices, numbers and paths.
 */
#include "kiv-core/src/init/field_prompts.h"

#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "lib/term/write.h"
#include "lib/text/ascii.h"
#include "lib/text/digits.h"
#include "lib/text/join.h"
#include "lib/text/utf8.h"

namespace kiv {

namespace {

enum class DefaultRule : std::uint8_t { same_as_source, secret, declared, none };

struct FieldDefault {
    DefaultRule rule = DefaultRule::none;
    std::optional<std::string> text;
};

// The rules are tried in order and the first that applies wins, so a value shared with the source
// goes before the env_var() reference of a secret field, and that before a declared default.
FieldDefault field_default(std::string_view profile, const ConnectionField& field,
                           const std::optional<SourceContext>& context) {
    if (context && field.same_as_source == context->source_plugin) {
        // Only a text answer is carried over. A field the source left out, or one stored as a
        // number, falls through to the rules below.
        if (const AnswerValue* value = context->answers.find(field.name))
            if (const auto* text = std::get_if<std::string>(value))
                return {DefaultRule::same_as_source, *text};
    }
    if (field.secret) {
        const std::string variable = env_var_name_for_secret(fmt::format("{}_{}", profile, field.name));
        // fmt writes each doubled brace as one. Profile "warehouse" and field "password" give {{
        // env_var('WAREHOUSE_PASSWORD') }}.
        return {DefaultRule::secret, fmt::format("{{{{ env_var('{}') }}}}", variable)};
    }
    if (field.default_) {
        // A string is taken as its bare text, because dump() would put JSON quotes around it; a
        // number such as 5432 dumps as "5432".
        if (field.default_->is_string()) return {DefaultRule::declared, field.default_->get<std::string>()};
        return {DefaultRule::declared, field.default_->dump()};
    }
    return {};
}

// An optional sign and digits, within the signed 64-bit range.
std::optional<std::int64_t> whole_number(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    const std::optional<std::uint64_t> magnitude = text::decimal_digits(text);
    if (!magnitude) return std::nullopt;
    constexpr std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
    if (!negative) {
        if (*magnitude > largest) return std::nullopt;
        return static_cast<std::int64_t>(*magnitude);
    }
    // The negative side reaches one further than the positive: 9223372036854775808 is accepted
    // after "-" and refused without it.
    if (*magnitude > largest + 1) return std::nullopt;
    // The subtraction is done unsigned, where wrapping is defined: 5 becomes 2^64 - 5, which
    // converts to -5. Negating as a signed number would overflow for the smallest value.
    return static_cast<std::int64_t>(0 - *magnitude);
}

bool is_path_field(const ConnectionField& field) { return field.kind == ConnectionFieldKind::path; }

void write_header(const term::PromptStreams& streams, const ConnectionField& field,
                  const FieldDefault& offered, const std::optional<SourceContext>& context,
                  const std::filesystem::path& working_folder) {
    std::string header = fmt::format("  {}{}\n", field.name, field.required ? " (required)" : "");
    if (!field.description.empty()) header += fmt::format("    {}\n", field.description);
    if (is_path_field(field))
        header +=
            fmt::format("    A relative path is taken from {} and saved in full\n", working_folder.string());
    // `context` can be read without a test, since field_default gives this rule only when it is
    // set.
    if (offered.rule == DefaultRule::same_as_source)
        header += fmt::format("    Enter keeps the value from `{}`\n", context->profile);
    if (!field.choices.empty()) header += fmt::format("    One of: {}\n", text::joined(field.choices, ", "));
    term::write_text(streams.errors, header);
}

// The value to store, none to leave the field out, or the note that asks again.
struct Checked {
    std::optional<AnswerValue> value;
    // The caller looks at the note first and asks again whenever it isn't empty, so each refusal
    // must carry one.
    std::string note;
};

// The profile is kept for every project and a relative path in it would be read from the
// project's folder, so a relative path is made whole here, from the folder `init` runs in. `~`
// would be read as a folder of that name, which no one typing it means.
Checked check_path(const ConnectionField& field, const std::string& answer,
                   const std::filesystem::path& working_folder) {
    if (answer.starts_with('~'))
        return {std::nullopt,
                fmt::format(
                    "    `{}` can't start with `~`, which isn't the home folder here; give the full path.\n",
                    field.name)};
    const std::filesystem::path path(answer);
    if (path.is_absolute()) return {AnswerValue(answer), {}};
    // From /srv/app, "../data/x.db" becomes /srv/data/x.db. The dots are resolved on the text
    // alone, so the file needn't exist and symbolic links aren't followed.
    return {AnswerValue((working_folder / path).lexically_normal().string()), {}};
}

Checked check_answer(const ConnectionField& field, const std::string& answer,
                     const std::filesystem::path& working_folder) {
    if (answer.empty()) {
        if (field.required) return {std::nullopt, fmt::format("    `{}` is required.\n", field.name)};
        // Neither value nor note: the field is left out of the answers.
        return {};
    }
    // A template such as {{ env_var('DB_PORT') }} isn't the final value, so it can't be held
    // against the choices or the number form, even for an integer field. A path template is
    // likewise not joined to the working folder.
    const bool template_text = contains_template_opener(answer);
    if (!field.choices.empty() && !template_text) {
        bool listed = false;
        for (const std::string& choice : field.choices) listed = listed || choice == answer;
        if (!listed)
            return {std::nullopt, fmt::format("    `{}` must be one of {}.\n", field.name,
                                              text::joined(field.choices, ", "))};
    }
    if (field.kind == ConnectionFieldKind::integer && !template_text) {
        const std::optional<std::int64_t> number = whole_number(answer);
        if (!number) return {std::nullopt, fmt::format("    `{}` must be a whole number.\n", field.name)};
        return {AnswerValue(*number), {}};
    }
    if (is_path_field(field) && !template_text) return check_path(field, answer, working_folder);
    return {AnswerValue(answer), {}};
}

}  // namespace

base::Result<FieldAnswers> prompt_connection_fields(const term::PromptStreams& streams,
                                                    std::string_view profile,
                                                    const std::vector<ConnectionField>& fields,
                                                    const std::optional<SourceContext>& context) {
    FieldAnswers answers;
    // Filled before the first question, so a failure comes before anything is typed, and only when
    // a path field will be asked. Otherwise it stays empty and isn't used.
    std::filesystem::path working_folder;
    for (const ConnectionField& field : fields) {
        if (field.manual || !is_path_field(field)) continue;
        std::error_code error;
        working_folder = std::filesystem::current_path(error);
        if (error) return base::fail(fmt::format("can't read the current folder: {}", error.message()));
        break;
    }
    for (const ConnectionField& field : fields) {
        if (field.manual) continue;
        const FieldDefault offered = field_default(profile, field, context);
        write_header(streams, field, offered, context, working_folder);
        // An empty default isn't shown in brackets, but it is still handed to read_input_line
        // below.
        const std::string prompt =
            offered.text && !offered.text->empty() ? fmt::format("    [{}] > ", *offered.text) : "    > ";
        const term::Echo echo = field.secret ? term::Echo::hidden : term::Echo::shown;
        for (;;) {
            term::write_text(streams.errors, prompt);
            auto answer = term::read_input_line(streams, offered.text, echo);
            // A failed read has to leave the loop, which otherwise ends only with an acceptable
            // answer.
            if (!answer) return std::unexpected(answer.error());
            Checked checked = check_answer(field, *answer, working_folder);
            if (!checked.note.empty()) {
                term::write_text(streams.errors, checked.note);
                continue;
            }
            if (checked.value) answers.insert(field.name, std::move(*checked.value));
            break;
        }
    }
    return answers;
}

std::string env_var_name_for_secret(std::string_view text) {
    std::string name;
    // Goes by character and not by byte, so "é" gives one "_" and not two.
    for (char32_t c : text::decode_utf8(text)) {
        // Without the range test the cast could cut a wide character down to a letter: U+0141
        // would become "A". The zero is neither letter nor digit and so ends as "_".
        const char ascii = c < 0x80 ? static_cast<char>(c) : '\0';
        if (text::is_ascii_letter(ascii))
            name.push_back(static_cast<char>(ascii & ~0x20));
        else if (text::is_ascii_digit(ascii))
            name.push_back(ascii);
        else
            name.push_back('_');
    }
    return name;
}

bool contains_template_opener(std::string_view text) { return text.find("{{") != std::string_view::npos; }

}  // namespace kiv
