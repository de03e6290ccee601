#pragma once

#include <array>
#include <string_view>

namespace nuvra {

// "nuvra-search" in half-block letters two cells high, 46 columns wide.
inline constexpr std::array<std::string_view, 2> banner_rows{
    "█▀▄ █ █ █ █ █▀▄ █▀█ ▄▄ █▀▀ █▀▀ █▀█ █▀▄ █▀▀ █▄█",
    "█ █ █▄█ ▀▄▀ █▀▄ █▀█    ▄▄█ ██▄ █▀█ █▀▄ █▄▄ █ █",
};

}  // namespace nuvra
