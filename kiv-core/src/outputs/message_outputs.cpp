/*
 * Turns a Binding's spooled result sets into a message in one pass: rows are read back, wrapped
 * into a template context, tested against `when`, rendered to a body and a title, written to the
 * run folder and recorded. build_message runs that whole path, while output_when_holds stops after
 * the condition. What they share is the BindingState, where the declared outputs and their run
 * states are matched by position. A message sees of the other outputs just what they have recorded
 * by then, so the steps it refers to have to come before it.
 */
#include "kiv-core/src/outputs/message_outputs.h"

#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "kiv-core/src/binding/output_naming.h"
#include "kiv-core/src/binding/when_condition.h"
#include "kiv-core/src/dates/calendar.h"
#include "kiv-core/src/dates/zone.h"
#include "kiv-core/src/outputs/destinations.h"
#include "kiv-core/src/outputs/file_plan.h"
#include "kiv-core/src/outputs/output_stage.h"
#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/template_files.h"
#include "kiv-core/src/render/renderer.h"
#include "kiv-core/src/results/arrow_cells.h"
#include "kiv-core/src/results/result_messages.h"
#include "kiv-core/src/results/result_value.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/target/slash_path.h"
#include "kiv-core/src/target/target_paths.h"
#include "kiv-core/src/values/group_thousands.h"
#include "lib/arrow/file_reader.h"
#include "lib/jinja/value.h"
#include "lib/text/utf8.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using ResultSets = std::vector<std::shared_ptr<const MessageResultSet>>;

// Also the fixed limit for the `when` of an output checked through output_when_holds, which
// doesn't look at `max_rows`.
constexpr std::uint64_t default_rows = 1000;

// A key that holds something other than a string counts as absent, so the caller goes on to its
// next choice instead of failing.
std::optional<std::string> text_option(const Json& options, const char* key) {
    auto found = options.find(key);
    if (found == options.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// A missing, negative, fractional or non-numeric `max_rows` gives the default: -1, 2.5 and "10"
// all lead to 1000. Zero is accepted and reads no rows at all.
std::uint64_t max_rows_option(const Json& options) {
    auto found = options.find("max_rows");
    if (found == options.end()) return default_rows;
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    // The JSON library keeps signed and unsigned integers apart, so a value built from a plain C++
    // int of 5 arrives here and not in the line above.
    if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return found->get<std::uint64_t>();
    return default_rows;
}

// Reads batches only until the limit is reached, then cuts the surplus of the last one. With a
// limit of 1000 and batches of 600 rows, two batches give 1200 rows, which are cut to 1000, and a
// third is never read. With a limit of 0 the set still has its name, columns and count.
RunResult<std::shared_ptr<const MessageResultSet>> read_spooled(const SpooledResultSet& result_set,
                                                                std::uint64_t row_limit,
                                                                const dates::Calendar& calendar) {
    auto failed = [&](const std::string& cause) {
        return run_failure(DiagnosticCode::run_failed,
                           fmt::format("can't read the result of `{}`: {}", result_set.query, cause));
    };
    auto reader = arrow::FileReader::open(result_set.spool_path.string());
    if (!reader) return failed(reader.error().message);
    auto set = std::make_shared<MessageResultSet>();
    set->name = result_set.query;
    // The full count from the spool's record, not the number of rows kept; build_message compares
    // the two to tell whether rows were left out.
    set->row_count = result_set.rows;
    for (const auto& field : (*reader)->schema()->fields) set->columns.push_back(field.name);
    for (std::size_t i = 0; i < (*reader)->num_batches() && set->rows.size() < row_limit; ++i) {
        auto batch = (*reader)->read_batch(i);
        if (!batch) return failed(batch.error().message);
        append_batch_rows(*batch, calendar, set->rows);
        if (set->rows.size() > row_limit) set->rows.resize(row_limit);
    }
    return set;
}

// Every location delivered to so far, joined.
std::string locations_of(const OutputState& output) {
    std::string joined;
    for (const auto& delivery : output.deliveries) {
        // Deliveries without a location add nothing, not even a separator; if none has one, the
        // text stays empty.
        if (!delivery.location) continue;
        if (!joined.empty()) joined += ", ";
        joined += *delivery.location;
    }
    return joined;
}

// How templates see a file: by its path below the project folder, or, for a file outside it, by
// its path relative to the target folder.
std::string shown_file(const BindingState& state, const fs::path& file) {
    auto inside_project = path_inside(project_folder_of(*state.context.project), file);
    if (inside_project && !inside_project->empty()) return slash_path(*inside_project);
    return relative_slash_path(state.context.shared.target_folder, file);
}

// Joins the words of a text with single spaces. The space is added before a word that follows
// another, so none is left at either end: "  Sales \n May " becomes "Sales May".
std::string collapse_white_space(std::string_view text) {
    std::string collapsed;
    std::size_t at = 0;
    while (at < text.size()) {
        if (std::size_t space = text::white_space_length_at(text, at)) {
            at += space;
            continue;
        }
        std::size_t end = at;
        // Moves by whole UTF-8 characters, so that white space is looked for only where a
        // character starts. The first character is known not to be white space, so the word is at
        // least one character long and the outer loop advances.
        while (end < text.size() && text::white_space_length_at(text, end) == 0)
            end = text::utf8_character_end(text, end);
        if (!collapsed.empty()) collapsed += ' ';
        collapsed.append(text.substr(at, end - at));
        at = end;
    }
    return collapsed;
}

// Counts code points by leaving out UTF-8 continuation bytes: "né" has three bytes and counts as
// 2.
std::uint64_t character_count(std::string_view text) {
    std::uint64_t count = 0;
    for (char byte : text)
        if (!text::is_utf8_continuation(byte)) ++count;
    return count;
}

// The body comes from the first of three sources that applies: the inline `text`, the template
// `file`, or a plain formatting of the results. When both options are given, `text` wins and the
// file isn't even looked up.
RunResult<std::string> render_body(const BindingState& state, const Renderer& renderer, const Json& options,
                                   const jinja::Value& context, const ResultSets& results) {
    if (auto text = text_option(options, "text")) {
        auto rendered =
            render_template(renderer, state.context.report->file.generic_string(), *text, context, true);
        if (!rendered) return run_failure(DiagnosticCode::run_failed, rendered.error().text());
        return std::move(*rendered);
    }
    if (auto file = text_option(options, "file")) {
        // Two layers of failure: the lookup itself can fail, or succeed without finding a file,
        // and each gets its own message.
        auto found = find_template_file(project_folder(state), *file);
        if (!found) return run_failure(DiagnosticCode::run_failed, found.error());
        if (!*found)
            return run_failure(DiagnosticCode::run_failed,
                               fmt::format("message file `{}` doesn't exist", *file));
        std::ifstream in(**found, std::ios::binary);
        std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that can't be opened sets the stream's fail bit without its end-of-file bit, so
        // it is reported here and not rendered as an empty template.
        if (!in.good() && !in.eof())
            return run_failure(DiagnosticCode::run_failed,
                               fmt::format("{}: can't read it", slash_path(**found)));
        // The path relative to the project folder serves as the template's name, so an error
        // points to a place such as `messages/daily.md:3`, or to the file alone when no line is
        // known.
        std::string name = relative_slash_path(project_folder(state), **found);
        auto rendered = render_template(renderer, name, source, context, true);
        if (!rendered) {
            const auto& error = rendered.error();
            std::string where = error.line ? fmt::format("{}:{}", name, *error.line) : name;
            return run_failure(DiagnosticCode::run_failed, fmt::format("{}: {}", where, error.message));
        }
        return std::move(*rendered);
    }
    // With neither option the results themselves become the message. The formatter takes a vector
    // of sets, not of shared pointers, so each set is copied.
    std::vector<MessageResultSet> sets;
    for (const auto& set : results) sets.push_back(*set);
    return format_result_message(sets, message_locale(state));
}

// Without a `title` option the title is the report's name and the run date. A template that
// renders to nothing but white space gives an empty title, not this default.
RunResult<std::string> render_title(const BindingState& state, const Renderer& renderer, const Json& options,
                                    const jinja::Value& context) {
    auto title = text_option(options, "title");
    if (!title) return fmt::format("{}: {}", state.context.report->name, run_date_text(state.context));
    auto rendered =
        render_template(renderer, state.context.report->file.generic_string(), *title, context, false);
    if (!rendered) return run_failure(DiagnosticCode::run_failed, rendered.error().text());
    // Line breaks go as well, so a template spread over several lines still gives a title on one
    // line.
    return collapse_white_space(*rendered);
}

// An earlier output that recorded the same file; message outputs come after every file output,
// so every other output's files count, not only those at lower positions.
std::optional<std::size_t> clashing_output(const BindingState& state, std::size_t position,
                                           const fs::path& path) {
    for (std::size_t other = 0; other < state.outputs.size(); ++other) {
        if (other == position) continue;
        for (const auto& file : state.outputs[other].files)
            if (same_path(file.path, path)) return other;
    }
    return std::nullopt;
}

// A normal run reports a short summary as a step. A run with a row limit shows the whole message
// instead, with notes on the sample, the condition, the length and each destination.
void show_message(BindingState& state, std::size_t position, const std::string& title,
                  const std::string& body) {
    const Output& output = binding_outputs(state)[position];
    // Only the masked texts go to the sink. The length below is taken from the unmasked body,
    // since masking can change the number of characters.
    std::string masked_title = mask_text_with_pieces(title).str();
    std::string masked_body = mask_markdown_text(body).str();
    if (!state.context.request->row_limit) {
        emit_step(state.context.sink, StepLevel::info, "Message",
                  message_summary(masked_title, masked_body, 100));
        return;
    }
    std::vector<std::string> notes;
    notes.push_back(fmt::format("numbers come from a sample of at most {} rows per query (--preview)",
                                group_thousands(*state.context.request->row_limit)));
    if (output.when) notes.push_back(fmt::format("`when` passed ({})", *output.when));
    std::uint64_t characters = character_count(body);
    notes.push_back(fmt::format("{} characters", group_thousands(characters)));
    for (auto& note : check_message_length(state, position, characters)) notes.push_back(std::move(note));
    emit_message(state.context.sink, ShownMessage{output.name, std::move(masked_title),
                                                  std::move(masked_body), std::move(notes)});
}

}  // namespace

// Sets come in the order of the indexes chosen for the output, and the first one that can't be
// read fails the whole call.
RunResult<ResultSets> read_result(const BindingState& state, std::size_t position, std::uint64_t row_limit) {
    ResultSets results;
    const dates::Calendar& calendar = state.context.run.calendar;
    for (std::size_t index : output_result_sets(binding_outputs(state)[position], state.result_sets)) {
        auto set = read_spooled(state.result_sets[index], row_limit, calendar);
        if (!set) return std::unexpected(set.error());
        results.push_back(std::move(*set));
    }
    return results;
}

// The caller's vector keeps its order; a copy is sorted by query name, so that a template looping
// over `results` doesn't depend on the order in which the queries ran.
jinja::Value output_context(const BindingState& state, std::size_t position, const ResultSets& results) {
    std::vector<std::shared_ptr<const MessageResultSet>> sorted = results;
    std::ranges::stable_sort(sorted, [](const auto& a, const auto& b) { return a->name < b->name; });
    jinja::Map by_query;
    for (const auto& set : sorted) by_query.set(jinja::Value(set->name), result_value(set));
    jinja::Map others;
    const auto& outputs = binding_outputs(state);
    // Declared outputs and run states are walked in step, so the shorter of the two lists sets the
    // end.
    for (std::size_t other = 0; other < std::min(outputs.size(), state.outputs.size()); ++other) {
        // Templates reach an output by its name, so one without a name can't be listed, and a
        // message doesn't list itself.
        if (other == position || !outputs[other].name) continue;
        const OutputState& output = state.outputs[other];
        jinja::List files;
        for (const auto& file : output.files) files.emplace_back(shown_file(state, file.path));
        jinja::Map entry;
        entry.set(jinja::Value("location"), jinja::Value(locations_of(output)));
        entry.set(jinja::Value("files"), jinja::Value(std::move(files)));
        // An output that has no status yet shows as `pending`, so a template can always print the
        // field.
        entry.set(jinja::Value("status"),
                  jinja::Value(output.status ? std::string(output_status_text(*output.status))
                                             : std::string("pending")));
        others.set(jinja::Value(*outputs[other].name), jinja::Value(std::move(entry)));
    }
    jinja::Map context;
    context.set(jinja::Value("results"), jinja::Value(std::move(by_query)));
    context.set(jinja::Value("outputs"), jinja::Value(std::move(others)));
    return jinja::Value(std::move(context));
}

// Without a `when` the answer is true before any spool is opened or renderer asked for.
RunResult<bool> output_when_holds(BindingState& state, std::size_t position) {
    if (!binding_outputs(state)[position].when) return true;
    auto results = read_result(state, position, default_rows);
    if (!results) return std::unexpected(results.error());
    auto renderer = output_renderer(state);
    if (!renderer) return std::unexpected(renderer.error());
    return eval_when(state, position, **renderer, output_context(state, position, *results));
}

// Every check comes before the file is opened, so a failed render, an unusable name or a clash
// writes no message file. The file and the message are recorded only once the text has been
// flushed.
RunResult<bool> build_message(BindingState& state, std::size_t position) {
    const Output& output = binding_outputs(state)[position];
    const Json& options = output.options;
    auto results = read_result(state, position, max_rows_option(options));
    if (!results) return std::unexpected(results.error());
    auto renderer = output_renderer(state);
    if (!renderer) return std::unexpected(renderer.error());
    // One context serves the condition, the body and the title, so all three see the same rows and
    // the same state of the other outputs.
    jinja::Value context = output_context(state, position, *results);
    auto holds = eval_when(state, position, **renderer, context);
    // Passes on both an error and a plain false, so a message whose condition doesn't hold is
    // neither rendered nor warned about.
    if (!holds || !*holds) return holds;
    // Tells the user when a template works on part of a result, for instance 1000 of 2500 rows,
    // where a sum made in the template would come out too low.
    for (const auto& set : *results)
        if (set->rows.size() < set->row_count)
            emit_warning(
                state.context.sink,
                fmt::format("  results.{}.rows holds the first {} of {} rows (`max_rows`); "
                            "aggregate in SQL, or raise `max_rows`",
                            set->name, group_thousands(set->rows.size()), group_thousands(set->row_count)));
    auto rendered = render_body(state, **renderer, options, context, *results);
    if (!rendered) return std::unexpected(rendered.error());
    // Trimming comes before the test for emptiness, so a template that leaves only blank lines
    // skips the output instead of writing a blank message.
    std::string body(text::trim_white_space(*rendered));
    if (body.empty()) {
        skip_output(state, position, "the message is empty");
        return false;
    }
    auto title = render_title(state, **renderer, options, context);
    if (!title) return std::unexpected(title.error());
    OutputState& result = state.outputs[position];
    std::string file_name = output_file_name(
        output, position, state.context.report->name, result.destinations,
        OutputNameOverrides{state.context.request->output_name, state.context.request->output_path});
    // The file belongs directly in the run folder. Both separators are refused on every platform,
    // so the same project behaves alike everywhere.
    if (file_name.find_first_of("/\\") != std::string::npos)
        return run_failure(
            DiagnosticCode::run_failed,
            fmt::format("the message file name `{}` holds a path; give it a plain `name:`", file_name));
    // Named as file outputs name theirs, so that the two compare however the project folder is named.
    fs::path path = planned_file_path(state, PlannedFile{file_name, {}});
    // Has to come before the file is opened: opening truncates, which would wipe what the other
    // output wrote.
    if (auto other = clashing_output(state, position, path))
        return run_failure(DiagnosticCode::run_failed,
                           fmt::format("it writes {}, as {} does; give them different `name:`s", file_name,
                                       output_label(binding_outputs(state)[*other], *other)));
    std::error_code created;
    // A folder that already exists is no error here.
    fs::create_directories(state.context.run_folder, created);
    if (created) return run_failure(DiagnosticCode::run_failed, created.message());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << message_with_title(*title, body);
        // The flush brings out write errors, such as a full disk, that the stream's destructor
        // would swallow. The enclosing block then closes the file before it is recorded.
        if (!out.flush())
            return run_failure(DiagnosticCode::run_failed, fmt::format("can't write {}", slash_path(path)));
    }
    result.files.push_back(WrittenOutputFile{path, std::nullopt});
    show_message(state, position, *title, body);
    result.message = MessageRecord{*title, body};
    return true;
}

// Gives one note per destination, in their order. `characters` is compared with limits as the
// caller counted it, and a position without an output state throws.
std::vector<std::string> check_message_length(const BindingState& state, std::size_t position,
                                              std::uint64_t characters) {
    std::vector<std::string> notes;
    for (const auto& destination : state.outputs.at(position).destinations) {
        auto found =
            find_profile(state.context.project->profiles, ProfileRole::destination, destination.profile);
        const auto* entry = std::get_if<ProfileEntryFound>(&found);
        // Any lookup result other than a found entry means that this target has no such
        // destination; that is a note, not a failure.
        if (!entry) {
            notes.push_back(fmt::format("{}: delivers nowhere on this target", destination.profile));
            continue;
        }
        const std::string& type = entry->entry->type;
        auto description = resolve_destination_settings(state, ProfileRole::destination, type);
        // A destination whose settings can't be resolved counts as one that doesn't post, and so
        // is described as taking the file.
        bool posts = description && std::ranges::find(description->capabilities, "message") !=
                                        description->capabilities.end();
        if (!posts) {
            notes.push_back(fmt::format("{} ({}): delivers the .md file", destination.profile, type));
        } else if (!description->message_limit) {
            notes.push_back(fmt::format("{} ({}): posts the message", destination.profile, type));
        } else {
            // The limit itself still fits: with a limit of 2000, a message of 2000 characters
            // passes and one of 2001 is reported as cut short.
            std::uint64_t limit = *description->message_limit;
            notes.push_back(
                fmt::format("{} ({}): {} of {} characters{}", destination.profile, type,
                            group_thousands(characters), group_thousands(limit),
                            limit < characters ? ": over the limit, so it will be cut short" : ""));
        }
    }
    return notes;
}

// The Binding's tag comes before the project's. A Binding tag that names no known locale leads
// straight to the default; the project's tag isn't tried then.
numbers::Locale message_locale(const BindingState& state) {
    std::optional<std::string> tag = state.context.binding->set.locale;
    if (!tag) tag = state.context.project->locale;
    if (tag)
        if (auto locale = numbers::find_locale(*tag)) return *locale;
    return numbers::default_locale();
}

}  // namespace kiv
