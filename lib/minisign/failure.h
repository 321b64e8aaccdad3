#pragma once
// Why a minisign signature was not accepted, with one fixed sentence for each cause. The
// sentences are those minisign verifiers commonly give, so a user can search for them; the
// causes stay apart for callers that need to tell them from each other.

#include <expected>
#include <string_view>

namespace minisign {

enum class Failure {
    MalformedKey,
    MalformedSignature,
    UnknownAlgorithm,
    LegacySignature,
    KeyIdMismatch,
    SignatureMismatch,
    GlobalSignatureMismatch,
    UnreadableFile,
};

std::string_view message(Failure failure);

template <typename T>
using Result = std::expected<T, Failure>;

}  // namespace minisign
