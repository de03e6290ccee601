/*
 * Decodes, checks, repairs and counts UTF-8 on top of one scanner, sequence_length. For a position
 * it gives either the length of a well-formed sequence or 0 and the size of the bad piece. The
 * loops below step by one or the other, so they agree on where each code point starts.
 */
#include "system/utf8.hpp"

#include <algorithm>

namespace nuvra {
namespace {

// Length of the well-formed sequence at `pos`, or 0 when it is ill-formed; in that case
// `maximal_subpart` is the number of bytes that form the maximal ill-formed subpart (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& maximal_subpart) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    maximal_subpart = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    // These bounds hold for the second byte only. Raising the low one after E0 and F0 shuts out
    // overlong forms, lowering the high one after ED shuts out surrogates, and after F4 it shuts
    // out values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= s.size()) {
            return 0;
        }
        const unsigned char b = byte(pos + i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            return 0;
        }
        // Grows with each accepted byte: E2 82 41 fails at 41 with a subpart of 2, so the caller
        // resumes at 41 and keeps that letter.
        maximal_subpart = i + 1;
    }
    return length;
}

}  // namespace

CodePoint decode_first(std::string_view text) {
    std::size_t subpart = 0;
    const std::size_t length = sequence_length(text, 0, subpart);
    if (length == 0) {
        return {U'\uFFFD', subpart};
    }
    // Indexed by sequence length, these masks strip the length marker from the lead. E2 82 AC
    // starts as 2, becomes 0x82 and ends as 0x20AC.
    constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = static_cast<unsigned char>(text[0]) & lead_bits[length];
    for (std::size_t i = 1; i < length; ++i) {
        value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
    }
    return {value, length};
}

CodePoint decode_last(std::string_view text) {
    // A sequence is at most four bytes long: find the one well-formed sequence that ends here.
    for (std::size_t length = std::min<std::size_t>(4, text.size()); length > 0; --length) {
        const std::string_view tail = text.substr(text.size() - length);
        // A valid tail may hold several code points. For "abcd" the lengths 4, 3 and 2 are valid
        // too, but their first code point is one byte long, so only length 1 matches.
        if (is_valid_utf8(tail) && decode_first(tail).length == length) {
            return decode_first(tail);
        }
    }
    return {U'\uFFFD', 1};
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t subpart = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = sequence_length(bytes, pos, subpart);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t subpart = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = sequence_length(bytes, pos, subpart);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            // The subpart is at least 1, so the loop moves on even over bad bytes.
            pos += subpart;
        } else {
            text.append(bytes.substr(pos, length));
            pos += length;
        }
    }
    return text;
}

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    std::size_t subpart = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        const std::size_t length = sequence_length(text, pos, subpart);
        // Steps as to_utf8_lossy does, so the count equals the number of code points in the
        // repaired text.
        pos += length == 0 ? subpart : length;
    }
    return count;
}

}  // namespace nuvra
