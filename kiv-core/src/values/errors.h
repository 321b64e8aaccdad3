#pragma once
// The invalid-operation template error that the values report with their own texts.

#include <string>

#include "lib/jinja/error.h"

namespace kiv {

inline std::unexpected<jinja::Error> invalid_operation(std::string text) {
    return jinja::fail(jinja::ErrorKind::invalid_operation, std::move(text));
}

}  // namespace kiv
