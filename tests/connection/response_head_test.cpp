/*
 * Checks that the end of a response head is found wherever the stream happens to be cut into
 * chunks. A helper plays the receiving side: it scans chunks until the head has ended, then passes
 * later chunks on untouched. One test tries all pairs of cut points, the other feeds streams that
 * hold no empty line.
 */
#include "connection/response_head.hpp"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

// Feeds `stream` in pieces cut at `cuts` and returns the body the scanner lets through.
std::string body_after_head(std::string_view stream, const std::vector<std::size_t>& cuts) {
    ResponseHeadScanner scanner;
    std::string body;
    std::size_t start = 0;
    auto feed = [&](std::size_t end) {
        // Two equal cuts give an empty chunk, which the scanner has to take without losing its
        // place.
        std::string_view chunk = stream.substr(start, end - start);
        start = end;
        if (scanner.head_seen()) {
            body += chunk;
        } else if (auto offset = scanner.scan(chunk)) {
            // The offset counts from the start of this chunk, not of the stream, and equals the
            // chunk's size when the head ends exactly there.
            body += chunk.substr(*offset);
        }
    };
    for (const std::size_t cut : cuts) {
        feed(cut);
    }
    feed(stream.size());
    return body;
}

TEST(ResponseHeadScanner, FindsTheHeadEndAtEverySplit) {
    // The "\r\r\n" streams break off a partial match: a "\r" that does not fit may itself begin
    // the next match.
    const std::string streams[] = {
        "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nbody\r\n\r\nmore",
        "HTTP/1.0 200 OK\r\n\r\n",
        "\r\n\r\nx",
        "H\r\r\n\r\r\n\r\n\r\nbody",
        "H\r\n\r\r\n\r\nbody",
    };
    for (const std::string& stream : streams) {
        const std::size_t end = stream.find("\r\n\r\n") + 4;
        const std::string expected = stream.substr(end);
        for (std::size_t a = 0; a <= stream.size(); ++a) {
            for (std::size_t b = a; b <= stream.size(); ++b) {
                EXPECT_EQ(body_after_head(stream, {a, b}), expected) << a << " " << b;
            }
        }
        std::vector<std::size_t> every_byte;
        for (std::size_t i = 1; i < stream.size(); ++i) {
            every_byte.push_back(i);
        }
        EXPECT_EQ(body_after_head(stream, every_byte), expected);
    }
}

TEST(ResponseHeadScanner, AStreamWithoutAnEmptyLineHasNoHead) {
    // Bare line feeds do not count as an empty line.
    for (const char* stream : {"HTTP/1.0 200 OK\r\n\r", "HTTP/1.0 200 OK\r\n\n\r\n", "\n\n\n\n"}) {
        ResponseHeadScanner scanner;
        EXPECT_FALSE(scanner.scan(stream).has_value()) << stream;
        EXPECT_FALSE(scanner.head_seen());
    }
}

}  // namespace
}  // namespace nuvra
