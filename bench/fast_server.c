// A fast local server for the benchmark: answers every request on a Unix socket with a body
// chosen by the query: q=small (100 bytes), q=kib (1 KiB), q=gib (1 GiB), q=lines (256 MiB of
// 20-byte lines). Single-threaded; serves until killed.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A stream socket may accept fewer bytes than offered, so the loop moves past what went out until
// nothing is left. A failed send gives -1, which the large-body loops in main use to stop early.
static int send_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        // Without MSG_NOSIGNAL, a client that closes early would raise SIGPIPE and end the whole
        // server.
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fast_server SOCKET\n");
        return 2;
    }
    enum { chunk = 1 << 20 };
    static char block[chunk], lines[chunk];
    memset(block, 'x', sizeof block);
    for (size_t i = 0; i < sizeof lines; i += 20) {
        memcpy(lines + i, "0123456789abcdefghi\n", 20);
    }
    // bind fails when the path already exists, so a socket file left by an earlier run has to go
    // first.
    unlink(argv[1]);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a = {.sun_family = AF_UNIX};
    strncpy(a.sun_path, argv[1], sizeof a.sun_path - 1);
    if (bind(listener, (struct sockaddr *)&a, sizeof a) || listen(listener, 64)) {
        perror("listen");
        return 1;
    }
    for (;;) {
        int fd = accept(listener, NULL, NULL);
        if (fd < 0) continue;
        char req[8192];
        size_t got = 0;
        ssize_t n;
        // One byte stays free for the terminator that strstr needs.
        while (got < sizeof req - 1 && (n = recv(fd, req + got, sizeof req - 1 - got, 0)) > 0) {
            got += (size_t)n;
            req[got] = 0;
            if (strstr(req, "\r\n\r\n")) break;
        }
        if (got == 0) {  // a probe
            close(fd);
            continue;
        }
        req[got] = 0;
        static const char head[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
        send_all(fd, head, sizeof head - 1);
        if (strstr(req, "q=gib")) {
            for (int i = 0; i < 1024 && send_all(fd, block, chunk) == 0; i++) {}
        } else if (strstr(req, "q=lines")) {
            // 256 sends of 1 MiB make 256 MiB.
            for (int i = 0; i < 256 && send_all(fd, lines, chunk) == 0; i++) {}
        } else if (strstr(req, "q=kib")) {
            send_all(fd, lines, 1024);
        } else {
            send_all(fd, lines, 100);
        }
        // The head carries no length, so closing the connection is what tells the client the body
        // has ended.
        close(fd);
    }
}
