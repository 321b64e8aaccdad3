/*
 * Turns error records into readable text and links them into chains. Each error may own the one
 * that caused it, and the functions here walk that chain from the outermost error inward. Causes
 * are shared and const, so copies of an error refer to the same chain.
 */
#include "lib/jinja/error.h"

namespace jinja {

std::string_view describe(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::invalid_operation:
            return "invalid operation";
        case ErrorKind::undefined_value:
            return "undefined value";
        case ErrorKind::missing_argument:
            return "missing argument";
        case ErrorKind::too_many_arguments:
            return "too many arguments";
        case ErrorKind::syntax_error:
            return "syntax error";
        case ErrorKind::not_iterable:
            return "value is not iterable";
        case ErrorKind::not_callable:
            return "value is not callable";
        case ErrorKind::unknown_method:
            return "unknown method";
        case ErrorKind::bad_conversion:
            return "value cannot be converted";
        case ErrorKind::write_failure:
            return "failed to write output";
        case ErrorKind::unknown_template:
            return "template not found";
        case ErrorKind::limit_exceeded:
            return "limit exceeded";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about a kind missing above.
    return "error";
}

std::string Error::message() const { return detail.empty() ? std::string(describe(kind)) : detail; }

// The reference points into this error's chain, so it must not outlive the error.
const Error& Error::innermost() const {
    const Error* e = this;
    while (e->cause) e = e->cause.get();
    return *e;
}

std::string Error::text() const {
    std::string out;
    for (const Error* e = this; e; e = e->cause.get()) {
        if (e != this) out += " (caused by ";
        if (!e->template_name.empty()) {
            out += e->template_name;
            if (e->line) out.append(":").append(std::to_string(e->line));
            out += ": ";
        }
        out += e->message();
    }
    // Closes one parenthesis for each cause opened above.
    for (const Error* e = cause.get(); e; e = e->cause.get()) out += ")";
    return out;
}

Error caused_by(ErrorKind kind, std::string detail, Error cause) {
    return Error{kind, std::move(detail), {}, 0, std::make_shared<const Error>(std::move(cause))};
}

}  // namespace jinja
