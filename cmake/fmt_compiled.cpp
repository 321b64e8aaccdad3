// libfmt's compiled part for the programs that link their libraries statically: Debian ships
// libfmt only as a shared library, which would bring the shared C++ runtime back into them. The
// functions come from libfmt's own implementation header; the templates that its format.h declares
// as instantiated in the library are instantiated here for char, the only character type kiv
// formats.
#include <fmt/format-inl.h>

FMT_BEGIN_NAMESPACE
namespace detail {

template auto thousands_sep_impl<char>(locale_ref) -> thousands_sep_result<char>;
template auto decimal_point_impl<char>(locale_ref) -> char;

namespace dragonbox {
template auto to_decimal<float>(float) noexcept -> decimal_fp<float>;
template auto to_decimal<double>(double) noexcept -> decimal_fp<double>;
}  // namespace dragonbox

}  // namespace detail
FMT_END_NAMESPACE
