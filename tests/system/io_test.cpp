#include "system/io.hpp"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/pipe.hpp"

namespace nuvra {
namespace {

extern "C" void on_alarm(int) {}

// Writes with `write` into a pipe of one page while a reader drains it in small pieces and a
// timer interrupts the writer every 200 microseconds (its handler installed without
// SA_RESTART): the blocking writes return early, partly done or not at all, again and again.
// Returns what the reader got.
template <typename Write>
std::string written_under_interruptions(Write write, Result<void>& outcome) {
    auto [reader, writer] = testing::make_pipe();
    ::fcntl(writer.get(), F_SETPIPE_SZ, 4096);

    struct sigaction handler {};
    handler.sa_handler = on_alarm;
    sigemptyset(&handler.sa_mask);
    struct sigaction previous {};
    ::sigaction(SIGALRM, &handler, &previous);
    // The reader starts with the alarm blocked, so that every alarm lands on the writer.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    std::string received;
    std::thread drain([&received, fd = reader.get()] {
        char buffer[1000];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    ::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    itimerval every{{0, 200}, {0, 200}};
    ::setitimer(ITIMER_REAL, &every, nullptr);

    outcome = write(writer.get());

    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    writer.reset();
    drain.join();
    return received;
}

std::string pattern(std::size_t size, unsigned seed) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>((i * 31 + seed) % 251);
    }
    return text;
}

TEST(WriteAll, GoesOnAfterPartialWritesAndInterruptedCalls) {
    const std::string data = pattern(4 << 20, 7);
    Result<void> outcome = success();
    const std::string received =
        written_under_interruptions([&](int fd) { return write_all(fd, data); }, outcome);
    EXPECT_TRUE(outcome);
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data) << "the bytes came out of order or twice";
}

TEST(WritevAll, GoesOnInsideAndAcrossItsParts) {
    const std::string first = pattern(1 << 20, 1);
    const std::string second = pattern(3, 2);
    const std::string third = pattern(2 << 20, 3);
    Result<void> outcome = success();
    const std::string received = written_under_interruptions(
        [&](int fd) {
            iovec parts[] = {{const_cast<char*>(first.data()), first.size()},
                             {nullptr, 0},
                             {const_cast<char*>(second.data()), second.size()},
                             {const_cast<char*>(third.data()), third.size()}};
            return writev_all(fd, parts);
        },
        outcome);
    EXPECT_TRUE(outcome);
    EXPECT_TRUE(received == first + second + third) << "the bytes came out of order or twice";
}

TEST(WriteAll, ReportsAClosedReader) {
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    auto [reader, writer] = testing::make_pipe();
    reader.reset();
    const auto outcome = write_all(writer.get(), "x");
    std::signal(SIGPIPE, previous);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace nuvra
