#pragma once

#include <string>
#include <string_view>

namespace nuvra {

// Whether `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text: every maximal ill-formed subpart becomes U+FFFD (EF BF BD).
// Valid input comes back byte for byte.
std::string to_utf8_lossy(std::string_view bytes);

// A decoded code point and the number of bytes it took; an ill-formed subpart decodes as
// U+FFFD.
struct CodePoint {
    char32_t value;
    std::size_t length;
};

// The first code point of the non-empty `text`.
CodePoint decode_first(std::string_view text);

// The last code point of the non-empty `text`.
CodePoint decode_last(std::string_view text);

// The number of code points in `text`, counting each ill-formed subpart as one.
std::size_t count_code_points(std::string_view text);

}  // namespace nuvra
