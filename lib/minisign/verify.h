#pragma once
// Verifying a file against a minisign signature made with a known public key.
//
// Only prehashed signatures (algorithm "ED": Ed25519 over the BLAKE2b-512 digest of the file)
// are accepted; legacy ones ("Ed", over the raw file) are refused. The trusted comment is given
// back only once the global signature over the signature and the comment holds too: without that
// check a comment could be taken from another signature, and a validly signed older file passed
// off under the name of a newer one.
//
// The checks come in this order, the first failing one giving the result: the signature's form,
// its algorithm, its key identifier against the key's, the file's signature, the global signature.

#include <iosfwd>
#include <string>
#include <string_view>

#include "lib/minisign/failure.h"
#include "lib/minisign/public_key.h"

namespace minisign {

// The trusted comment of a signature that holds for the file, exactly as signed.
Result<std::string> verify(const PublicKey& key, std::string_view signature_text,
                           std::string_view file_bytes);

// The same for a file read from a stream to its end in pieces, so that a large file is never held
// whole; a stream that fails on the way gives UnreadableFile.
Result<std::string> verify(const PublicKey& key, std::string_view signature_text, std::istream& file);

}  // namespace minisign
