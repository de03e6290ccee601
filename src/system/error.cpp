/*
 * Turns an errno value into an Error whose message keeps both the system's wording and number.
 */
#include "system/error.hpp"

#include <cerrno>
#include <cstring>

namespace nuvra {

Error os_error(int errnum) {
    return Error{std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")"};
}

Error last_os_error() {
    return os_error(errno);
}

}  // namespace nuvra
