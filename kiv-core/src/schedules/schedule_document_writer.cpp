#include "kiv-core/src/schedules/schedule_document_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/project/project.h"
#include "kiv-core/src/schedules/schedule_document.h"
#include "kiv-core/src/secrets/secret_masking.h"
#include "lib/text/utf8.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t flush_size = std::size_t{1} << 20;

// Two blanks per level, as the value form is written; invalid UTF-8 becomes U+FFFD.
std::string indented_text(const Json& value, std::size_t depth) {
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    std::string line_start(1 + depth * 2, ' ');
    line_start.front() = '\n';
    std::string nested;
    nested.reserve(text.size());
    std::size_t done = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', done)) {
        nested.append(text, done, end - done);
        nested += line_start;
        done = end + 1;
    }
    nested.append(text, done);
    return nested;
}

// Text that goes between the quotes as it is: no control character, quote or backslash, and
// valid UTF-8. The loop has no early exit, so that it runs over many bytes at once.
bool needs_no_escape(std::string_view text) {
    bool special = false;
    bool ascii = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        special |= byte < 0x20 || byte == '"' || byte == '\\';
        ascii &= byte < 0x80;
    }
    return !special && (ascii || text::is_valid_utf8(text));
}

void append_string(std::string& out, std::string_view text) {
    if (!needs_no_escape(text)) {
        out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

enum class OccurrenceField : std::uint8_t { key, fires_at, fires_at_local, run_date };
constexpr std::array<char, 4> field_letters = {'k', 'f', 'l', 'd'};

// The text of one schedule's occurrences: fixed pieces, each followed by a field (the last by
// none).
struct Piece {
    std::string text;
    std::optional<OccurrenceField> then;
};
struct OccurrenceLayout {
    std::vector<Piece> pieces;
    // The key is made of the names and an instant: when the names need no escaping, neither
    // does the key, masked or not (masking cuts at whole characters and puts in asterisks).
    bool plain_key = false;
};

std::string masked_text(const Json& value, std::span<const std::string> secrets, std::size_t depth) {
    if (secrets.empty()) return indented_text(value, depth);
    Json masked = value;
    mask_secret_tree(masked, secrets);
    return indented_text(masked, depth);
}

std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Each field stands in the text as a string that the document can't hold elsewhere: one that
// the rest of the text doesn't contain (masking only ever removes text) and that masking leaves
// whole.
OccurrenceLayout occurrence_layout(const ListedSchedule& schedule, const ScheduledBinding* binding,
                                   std::span<const std::string> secrets, std::size_t depth) {
    const std::string empty_fields = indented_text(build_occurrence(schedule, binding, {}), depth);
    for (int round = 0;; ++round) {
        const std::string marker = fmt::format("\x01kiv{}", round);
        const std::string written = fmt::format("\"\\u0001kiv{}", round);
        if (empty_fields.find(written) != std::string::npos) continue;
        const auto field = [&](OccurrenceField f) {
            return marker + field_letters[static_cast<std::size_t>(f)];
        };
        const std::string key = field(OccurrenceField::key);
        const std::string fires_at = field(OccurrenceField::fires_at);
        const Json marked = build_occurrence(
            schedule, binding,
            {key, fires_at, field(OccurrenceField::fires_at_local), field(OccurrenceField::run_date)});
        const std::string text = masked_text(marked, secrets, depth);
        if (!secrets.empty() && count_of(text, written) != count_of(indented_text(marked, depth), written))
            continue;

        OccurrenceLayout layout;
        layout.plain_key = needs_no_escape(schedule.schedule->name) &&
                           (!binding || (needs_no_escape(binding->report->name) &&
                                         needs_no_escape(binding->binding->name.value_or("default"))));
        std::size_t done = 0;
        for (std::size_t at = text.find(written); at != std::string::npos; at = text.find(written, done)) {
            const char letter = text[at + written.size()];
            const auto f = static_cast<OccurrenceField>(
                std::find(field_letters.begin(), field_letters.end(), letter) - field_letters.begin());
            // The quotes stay with the fixed text around the field.
            layout.pieces.push_back({text.substr(done, at + 1 - done), f});
            done = at + written.size() + 1;  // after the letter, at the closing quote
        }
        layout.pieces.push_back({text.substr(done), std::nullopt});
        return layout;
    }
}

class ScheduleDocumentWriter {
  public:
    ScheduleDocumentWriter(const ScheduleListing& listing, std::span<const std::string> secrets,
                           const TextSink& write)
        : listing_(listing), secrets_(secrets), write_(write), layouts_(listing.schedules.size()) {}

    void document() {
        Json frame = listing_.frame;
        mask_secret_tree(frame, secrets_);
        // Masking may rename a key, never moves one: the occurrences keep their place.
        const std::size_t occurrences_at = position_of("occurrences");
        out_ = "{\n";
        std::size_t position = 0;
        for (auto member = frame.begin(); member != frame.end(); ++member, ++position) {
            out_ += "  ";
            append_string(out_, member.key());
            out_ += ": ";
            if (position == occurrences_at)
                occurrences();
            else
                out_ += indented_text(member.value(), 1);
            out_ += position + 1 == frame.size() ? "\n" : ",\n";
        }
        out_ += "}\n";
        write_(out_);
    }

  private:
    std::size_t position_of(std::string_view key) const {
        std::size_t position = 0;
        for (auto member = listing_.frame.begin(); member != listing_.frame.end(); ++member, ++position)
            if (member.key() == key) return position;
        return position;
    }

    void occurrences() {
        if (listing_.firings.empty()) {
            out_ += "[]";
            return;
        }
        out_ += "[\n";
        bool first = true;
        for_each_occurrence(listing_, [&](const OccurrenceView& occurrence) {
            if (!first) out_ += ",\n";
            first = false;
            out_ += "    ";
            write_occurrence(occurrence);
            if (out_.size() >= flush_size) {
                write_(out_);
                out_.clear();
            }
        });
        out_ += "\n  ]";
    }

    // The fixed pieces and the fields between them, copied in one go.
    void write_occurrence(const OccurrenceView& occurrence) {
        const OccurrenceTexts texts = occurrence_texts(occurrence);
        const OccurrenceLayout& layout = layout_of(occurrence);
        std::array<std::string_view, field_letters.size()> fields = {texts.key, texts.fires_at,
                                                                     texts.fires_at_local, texts.run_date};
        if (!secrets_.empty()) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                masked_[i] = mask_secret_text(fields[i], secrets_).str();
                fields[i] = masked_[i];
            }
        }
        // The dates and times are this program's own, of digits and "-:.+TZ"; only the key
        // holds names.
        if (!layout.plain_key) fields[0] = escaped(fields[0]);
        parts_.clear();
        std::size_t size = 0;
        for (const Piece& piece : layout.pieces) {
            parts_.push_back(piece.text);
            size += piece.text.size();
            if (!piece.then) continue;
            parts_.push_back(fields[static_cast<std::size_t>(*piece.then)]);
            size += parts_.back().size();
        }
        const std::size_t start = out_.size();
        out_.resize_and_overwrite(start + size, [&](char* text, std::size_t) {
            char* at = text + start;
            for (const std::string_view part : parts_) at = std::copy(part.begin(), part.end(), at);
            return start + size;
        });
    }

    // A text between its quotes, escaped as the value form writes it.
    std::string_view escaped(std::string_view text) {
        escaped_.clear();
        append_string(escaped_, text);
        return std::string_view(escaped_).substr(1, escaped_.size() - 2);
    }

    // Made at the schedule's first occurrence: one layout, or with split one per Binding.
    const OccurrenceLayout& layout_of(const OccurrenceView& occurrence) {
        const std::size_t schedule =
            static_cast<std::size_t>(&occurrence.schedule - listing_.schedules.data());
        std::vector<OccurrenceLayout>& layouts = layouts_[schedule];
        if (layouts.empty()) {
            const ListedSchedule& listed = occurrence.schedule;
            if (!listing_.split)
                layouts.push_back(occurrence_layout(listed, nullptr, secrets_, occurrence_depth));
            for (std::size_t b = 0; listing_.split && b < listed.bindings.size(); ++b)
                layouts.push_back(occurrence_layout(listed, &listed.bindings[b], secrets_, occurrence_depth));
        }
        if (!listing_.split) return layouts.front();
        return layouts[static_cast<std::size_t>(occurrence.binding - occurrence.schedule.bindings.data())];
    }

    // The occurrences are elements of an array that is a member of the document.
    static constexpr std::size_t occurrence_depth = 2;

    const ScheduleListing& listing_;
    std::span<const std::string> secrets_;
    const TextSink& write_;
    std::vector<std::vector<OccurrenceLayout>> layouts_;
    std::string out_;
    std::vector<std::string_view> parts_;
    std::array<std::string, field_letters.size()> masked_;
    std::string escaped_;
};

}  // namespace

void write_schedule_document(const ScheduleListing& listing, std::span<const std::string> secrets,
                             const TextSink& write) {
    ScheduleDocumentWriter(listing, secrets, write).document();
}

}  // namespace kiv
