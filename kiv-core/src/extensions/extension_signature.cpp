#include "kiv-core/src/extensions/extension_signature.h"

#include <fmt/format.h>

#include "kiv-core/src/extensions/artifact_checks.h"
#include "lib/minisign/verify.h"

namespace kiv {

namespace {

// Whether one of the comment's tab-separated pieces is exactly the piece.
bool has_piece(std::string_view comment, std::string_view piece) {
    for (;;) {
        const std::size_t tab = comment.find('\t');
        if (comment.substr(0, tab) == piece) return true;
        if (tab == std::string_view::npos) return false;
        comment.remove_prefix(tab + 1);
    }
}

}  // namespace

std::optional<std::string> signature_fault(const minisign::PublicKey& key, std::istream& file,
                                           std::string_view minisig, std::string_view file_name) {
    // The trusted comment comes back only once the global signature over it holds, so a comment
    // naming this file can't have been moved over from a signature of another one.
    auto comment = minisign::verify(key, minisig, file);
    if (!comment) return std::string(minisign::message(comment.error()));
    if (!has_piece(*comment, "file:" + std::string(file_name)))
        return fmt::format("the signature is for another file than {}", masked_file_name(file_name));
    return std::nullopt;
}

base::Result<void> verify_extension_signature(const minisign::PublicKey& key, std::istream& artifact,
                                              std::string_view minisig, std::string_view file_name) {
    if (auto fault = signature_fault(key, artifact, minisig, file_name))
        return base::fail(fmt::format("extension signature check failed ({}); download discarded", *fault));
    return {};
}

}  // namespace kiv
