#include "lib/minisign/failure.h"

namespace minisign {

std::string_view message(Failure failure) {
    switch (failure) {
        case Failure::MalformedKey:
        case Failure::MalformedSignature:
            return "Invalid encoding in minisign data";
        case Failure::UnknownAlgorithm:
            return "Unexpected signature algorithm";
        case Failure::LegacySignature:
            return "This signature algorithm is not supported by this implementation";
        case Failure::KeyIdMismatch:
            return "The signature was created with a different key than the one provided";
        case Failure::SignatureMismatch:
        case Failure::GlobalSignatureMismatch:
            return "The signature verification failed";
        case Failure::UnreadableFile:
            return "The signed file could not be read";
    }
    return "The signature verification failed";
}

}  // namespace minisign
