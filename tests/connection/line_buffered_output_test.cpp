#include "connection/line_buffered_output.hpp"

#include <sys/socket.h>

#include <csignal>

#include <gtest/gtest.h>

#include "support/pipe.hpp"
#include "system/unique_fd.hpp"

namespace nuvra {
namespace {

// A sequenced-packet socket keeps the boundary of every write, so the test sees each system
// call the output makes as one record.
class WriteRecorder {
  public:
    WriteRecorder() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        writer_.reset(fds[0]);
        reader_.reset(fds[1]);
        int size = 4 << 20;
        ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    int fd() const { return writer_.get(); }

    // Every write made so far, in order.
    std::vector<std::string> writes() {
        std::vector<std::string> records;
        std::string buffer(1 << 20, '\0');
        ssize_t n = 0;
        while ((n = ::recv(reader_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT)) >= 0) {
            records.emplace_back(buffer.data(), static_cast<std::size_t>(n));
        }
        return records;
    }

  private:
    UniqueFd writer_;
    UniqueFd reader_;
};

using Writes = std::vector<std::string>;

TEST(LineBufferedOutput, WritesEachChunkUpToItsLastLineFeedInOneCall) {
    WriteRecorder recorder;
    LineBufferedOutput output(recorder.fd(), 16);
    ASSERT_TRUE(output.write("a\nb\nc"));     // "a\nb\n" now, "c" kept
    ASSERT_TRUE(output.write("d"));           // still one line
    ASSERT_TRUE(output.write("e\nf\ng\nh"));  // the kept "cd" goes with "e\nf\ng\n"
    ASSERT_TRUE(output.write(""));
    ASSERT_TRUE(output.flush());
    ASSERT_TRUE(output.flush());
    EXPECT_EQ(recorder.writes(), (Writes{"a\nb\n", "cde\nf\ng\n", "h"}));
}

TEST(LineBufferedOutput, ALineLongerThanTheBufferGoesOutInPieces) {
    WriteRecorder recorder;
    LineBufferedOutput output(recorder.fd(), 8);
    ASSERT_TRUE(output.write("12345"));
    ASSERT_TRUE(output.write("6789"));  // 9 bytes would not fit: out with the kept 5
    ASSERT_TRUE(output.write("abc"));
    ASSERT_TRUE(output.write("\n"));
    ASSERT_TRUE(output.write("x\n0123456789ABCDEF"));  // the rest is longer than the buffer
    ASSERT_TRUE(output.flush());
    EXPECT_EQ(recorder.writes(), (Writes{"123456789", "abc\n", "x\n", "0123456789ABCDEF"}));
}

TEST(LineBufferedOutput, ReportsAWriteError) {
    // The client ignores the broken-pipe signal for its whole run; so does this test.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    auto [reader, writer] = testing::make_pipe();
    reader.reset();
    LineBufferedOutput output(writer.get(), 16);
    EXPECT_TRUE(output.write("kept"));
    const auto flushed = output.flush();
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error().message, "Broken pipe (os error 32)");
    std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace nuvra
