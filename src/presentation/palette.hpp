#pragma once

#include <string_view>

namespace nuvra {

// The style codes of every styled template: ANSI 256-colour escape sequences, or all empty.
struct Palette {
    std::string_view bg_navy;
    std::string_view bg_blue;
    std::string_view accent;
    std::string_view bright;
    std::string_view green;
    std::string_view gold;
    std::string_view reset;
};

inline constexpr Palette coloured_palette{
    "\x1b[48;5;17m",  "\x1b[48;5;24m",  "\x1b[1;38;5;104m", "\x1b[1;38;5;231m",
    "\x1b[38;5;114m", "\x1b[38;5;220m", "\x1b[0m",
};

inline constexpr Palette plain_palette{};

// The coloured palette when `colour` is on, the empty one otherwise; always a whole set.
constexpr const Palette& select_palette(bool colour) {
    return colour ? coloured_palette : plain_palette;
}

}  // namespace nuvra
