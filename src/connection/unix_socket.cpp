/*
 * Checks the path before any descriptor exists, then connects a new socket, which its UniqueFd
 * closes if connecting fails.
 */
#include "connection/unix_socket.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace nuvra {

Result<UniqueFd> connect_unix_socket(const std::string& path) {
    if (path.size() > max_socket_path_length) {
        return os_error(ENAMETOOLONG);
    }
    // A NUL would make the kernel read a different address from the one named.
    if (path.find('\0') != std::string::npos) {
        return os_error(EINVAL);
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return last_os_error();
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address supplies the terminating NUL after the copied bytes.
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return last_os_error();
    }
    return fd;
}

}  // namespace nuvra
