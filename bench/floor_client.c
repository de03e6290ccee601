// The floor of the benchmark: the least a client can do. Raw system calls, no buffering of its
// own: one write to standard output per receive. Usage: floor_client SOCKET TARGET
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a = {.sun_family = AF_UNIX};
    strncpy(a.sun_path, argv[1], sizeof a.sun_path - 1);
    if (connect(fd, (struct sockaddr *)&a, sizeof a)) return 1;
    char req[4096];
    size_t len = 0;
    const char *parts[] = {"GET ", argv[2], " HTTP/1.0\r\nHost: l\r\n\r\n"};
    for (int i = 0; i < 3; i++) {
        size_t n = strlen(parts[i]);
        if (len + n >= sizeof req) return 1;
        memcpy(req + len, parts[i], n);
        len += n;
    }
    if (write(fd, req, len) != (ssize_t)len) return 1;
    static char buf[16384];
    int in_head = 1;
    int matched = 0;
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        char *p = buf;
        if (in_head) {
            ssize_t i = 0;
            for (; i < n && matched < 4; i++) {
                matched = buf[i] == "\r\n\r\n"[matched] ? matched + 1 : (buf[i] == '\r');
            }
            if (matched < 4) continue;
            in_head = 0;
            p += i;
            n -= i;
        }
        if (n > 0 && write(1, p, (size_t)n) != n) return 1;
    }
    return n < 0;
}
