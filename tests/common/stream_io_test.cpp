// Streaming outputs: positioned writes over bytes already written, and
// copies from an input, on every kind of output the tools accept; the chunk
// pipeline that feeds them.
#include "common/cancel_signal.h"
#include "common/chunk_pipeline.h"
#include "common/file_io.h"
#include "common/reason.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varnolt {
namespace {

using test::TempDir;

// Writes "HEADERxx" + body, then patches the header's last two bytes.
bool write_patched(const std::string& path, const Bytes& body) {
    OutputFile out(path);
    if (!out.open() || !out.write("HEADER??", 8) || !out.write(body.data(), body.size()))
        return false;
    return out.write_at(6, "OK", 2) && out.commit();
}

Bytes patched(const Bytes& body) {
    Bytes expected{'H', 'E', 'A', 'D', 'E', 'R', 'O', 'K'};
    expected.insert(expected.end(), body.begin(), body.end());
    return expected;
}

TEST(StreamOutput, PositionedWritesReachEveryKindOfOutput) {
    TempDir dir;
    const Bytes body(3 << 20, 0x5A);

    // A regular file, written through its temporary.
    ASSERT_TRUE(write_patched(dir.file("plain.bin"), body));
    EXPECT_EQ(test::read_file(dir.file("plain.bin")), patched(body));

    // A descriptor that already stands at offset 4: offsets count from there.
    const std::string at_offset = dir.file("offset.bin");
    test::write_file(at_offset, {1, 2, 3, 4});
    const int fd = ::open(at_offset.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 4, SEEK_SET), 4);
    ASSERT_TRUE(write_patched("/dev/fd/" + std::to_string(fd), body));
    ::close(fd);
    Bytes expected{1, 2, 3, 4};
    const Bytes tail = patched(body);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(test::read_file(at_offset), expected);

    // An append-mode descriptor cannot take positioned writes: spooled.
    const std::string log = dir.file("append.bin");
    test::write_file(log, {7});
    const int append_fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(append_fd, 0);
    ASSERT_TRUE(write_patched("/dev/fd/" + std::to_string(append_fd), body));
    ::close(append_fd);
    expected = {7};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(test::read_file(log), expected);
}

TEST(StreamOutput, APipeGetsTheFinishedBytesAtCommitOnly) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const Bytes body(100, 0x11);
    const std::string path = "/dev/fd/" + std::to_string(pipe_fds[1]);
    {
        OutputFile failed(path);
        ASSERT_TRUE(failed.open());
        ASSERT_TRUE(failed.write("partial", 7));
        // dropped: nothing may reach the reader
    }
    ASSERT_TRUE(write_patched(path, body));
    ::close(pipe_fds[1]);
    Bytes got(200);
    size_t total = 0;
    for (ssize_t n; (n = ::read(pipe_fds[0], got.data() + total, got.size() - total)) > 0;)
        total += size_t(n);
    ::close(pipe_fds[0]);
    got.resize(total);
    EXPECT_EQ(got, patched(body));
}

// Inputs and outputs given a cancel signal, on a FIFO: they wait for the
// other end as plain ones do, and no longer than until cancel().
TEST(CancelSignal, EndsWaitsOnAFifoAndOnlyThose) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto later = [](auto&& f) {
        return std::thread([f] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            f();
        });
    };
    const InputLimit limit{100, "a test input"};
    {
        // A writer that comes late is waited for: no early end of input.
        CancelSignal cancel;
        InputFile in(fifo);
        in.wait_with(cancel);
        ASSERT_TRUE(in.open());
        std::thread writer = later([&fifo] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            EXPECT_EQ(::write(fd, "abc", 3), 3);
            ::close(fd);
        });
        Bytes got;
        EXPECT_EQ(in.read(got, limit), ReadStatus::Ok);
        writer.join();
        EXPECT_EQ(got, (Bytes{'a', 'b', 'c'}));
    }
    {
        // A writer that never writes: the read ends on cancel().
        const int silent = ::open(fifo.c_str(), O_RDWR);
        ASSERT_GE(silent, 0);
        CancelSignal cancel;
        InputFile in(fifo);
        in.wait_with(cancel);
        std::thread canceller = later([&cancel] { cancel.cancel(); });
        Bytes got;
        EXPECT_EQ(in.read(got, limit), ReadStatus::ReadFailed);
        canceller.join();
        EXPECT_NE(in.reason().text().find(std::strerror(ECANCELED)), std::string::npos);
        ::close(silent);
    }
    const Bytes body(200 * 1024, 0x42); // more than the pipe holds
    {
        // A reader that comes late gets every byte.
        CancelSignal cancel;
        Bytes got;
        std::thread reader = later([&fifo, &got] {
            const int fd = ::open(fifo.c_str(), O_RDONLY);
            uint8_t buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                got.insert(got.end(), buffer, buffer + n);
            ::close(fd);
        });
        OutputFile out(fifo);
        out.wait_with(cancel);
        EXPECT_TRUE(out.open() && out.write(body.data(), body.size()) && out.commit());
        reader.join();
        EXPECT_EQ(got, body);
    }
    {
        // No reader ever: the open ends on cancel().
        CancelSignal cancel;
        OutputFile out(fifo);
        out.wait_with(cancel);
        std::thread canceller = later([&cancel] { cancel.cancel(); });
        EXPECT_FALSE(out.open());
        canceller.join();
    }
    {
        // A reader that never reads: the sending ends on cancel().
        const int idle = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(idle, 0);
        CancelSignal cancel;
        OutputFile out(fifo);
        out.wait_with(cancel);
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(out.write(body.data(), body.size()));
        std::thread canceller = later([&cancel] { cancel.cancel(); });
        EXPECT_FALSE(out.commit());
        canceller.join();
        ::close(idle);
    }
}

TEST(StreamOutput, CopyFromTakesExactlyTheCountAndRefusesAShortInput) {
    TempDir dir;
    Bytes source(5 << 20);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 131 + (i >> 12));
    test::write_file(dir.file("in.bin"), source);
    uint8_t buffer[4096];

    for (const bool through_pipe : {false, true}) {
        SCOPED_TRACE(through_pipe ? "pipe input" : "file input");
        std::string input = dir.file("in.bin");
        int pipe_fds[2] = {-1, -1};
        pid_t writer = -1;
        if (through_pipe) {
            ASSERT_EQ(::pipe(pipe_fds), 0);
            writer = ::fork();
            if (writer == 0) {
                ::close(pipe_fds[0]);
                for (size_t done = 0; done < source.size();) {
                    const ssize_t n =
                        ::write(pipe_fds[1], source.data() + done, source.size() - done);
                    if (n <= 0)
                        ::_exit(1);
                    done += size_t(n);
                }
                ::_exit(0);
            }
            ::close(pipe_fds[1]);
            input = "/dev/fd/" + std::to_string(pipe_fds[0]);
        }
        InputFile in(input);
        ASSERT_TRUE(in.open());
        uint8_t first[10];
        size_t got = 0;
        ASSERT_EQ(in.read_next(first, sizeof first, got), ReadStatus::Ok);
        ASSERT_EQ(got, sizeof first);
        const std::string out_path = dir.file("out.bin");
        OutputFile out(out_path);
        ASSERT_TRUE(out.open());
        ASSERT_EQ(out.copy_from(in, source.size() - 20, buffer, sizeof buffer),
                  OutputFile::CopyStatus::Ok);
        ASSERT_TRUE(out.commit());
        EXPECT_EQ(test::read_file(out_path), Bytes(source.begin() + 10, source.end() - 10));
        // The ten bytes left are fewer than asked for.
        OutputFile short_out(dir.file("short.bin"));
        ASSERT_TRUE(short_out.open());
        EXPECT_EQ(short_out.copy_from(in, 11, buffer, sizeof buffer),
                  OutputFile::CopyStatus::ShortInput);
        EXPECT_FALSE(short_out.commit());
        EXPECT_FALSE(test::file_exists(dir.file("short.bin")));
        if (through_pipe) {
            ::close(pipe_fds[0]);
            int status = 0;
            ::waitpid(writer, &status, 0);
        }
    }
}

// Each chunk's bytes as submitted, filled with the chunk's number, so that a
// chunk consumed late, twice or after being refilled shows.
struct Consumed {
    std::vector<size_t> sizes;
    std::vector<std::thread::id> threads;
    size_t fail_at = size_t(-1); // the chunk whose consumer fails
    bool intact = true;
    bool consume(const uint8_t* data, size_t size, Reason& why) {
        const size_t index = sizes.size();
        sizes.push_back(size);
        threads.push_back(std::this_thread::get_id());
        for (size_t i = 0; i < size; ++i)
            intact = intact && data[i] == uint8_t(index);
        if (index == fail_at) {
            why = Reason("disk full at chunk %1", {std::to_string(index)});
            return false;
        }
        return true;
    }
};

// Fills and submits chunks of `total` bytes, each chunk's bytes its number;
// `sent` gets the size of each.
void send_stream(ChunkPipeline& pipeline, uint64_t total, std::vector<size_t>& sent) {
    for (uint64_t left = total; left > 0;) {
        uint8_t* chunk = pipeline.acquire();
        ASSERT_NE(chunk, nullptr);
        const size_t n = size_t(std::min<uint64_t>(left, pipeline.chunk_size()));
        std::fill(chunk, chunk + n, uint8_t(sent.size()));
        sent.push_back(n);
        ASSERT_TRUE(pipeline.submit(chunk, n));
        left -= n;
    }
}

TEST(ChunkPipeline, ConsumesEveryChunkInOrderOnTheHelperForALongStream) {
    Consumed seen;
    const uint64_t total = 5 * kStreamChunkSize + 7;
    std::vector<size_t> sent;
    {
        ChunkPipeline pipeline(
            [&seen](const uint8_t* d, size_t n, Reason& why) { return seen.consume(d, n, why); });
        ASSERT_TRUE(pipeline.start(total));
        // A small first chunk: the stream may end far short of its size.
        ASSERT_EQ(pipeline.chunk_size(), kFirstChunkSize);
        ASSERT_EQ(pipeline.max_chunk_size(), kStreamChunkSize);
        send_stream(pipeline, total, sent);
        EXPECT_TRUE(pipeline.finish());
    }
    EXPECT_EQ(seen.sizes, sent);
    EXPECT_TRUE(seen.intact);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], kFirstChunkSize);
    EXPECT_EQ(sent[1], kStreamChunkSize);
    // The helper starts with the second chunk.
    ASSERT_EQ(seen.threads.size(), sent.size());
    EXPECT_EQ(seen.threads[0], std::this_thread::get_id());
    for (size_t i = 1; i < seen.threads.size(); ++i)
        EXPECT_NE(seen.threads[i], std::this_thread::get_id());
}

TEST(ChunkPipeline, AShortStreamTakesOneBufferOfItsSizeAndNoThread) {
    Consumed seen;
    ChunkPipeline pipeline(
        [&seen](const uint8_t* d, size_t n, Reason& why) { return seen.consume(d, n, why); });
    ASSERT_TRUE(pipeline.start(300));
    EXPECT_EQ(pipeline.chunk_size(), 300u);
    uint8_t* chunk = pipeline.acquire();
    std::fill(chunk, chunk + 300, uint8_t(0));
    ASSERT_TRUE(pipeline.submit(chunk, 300));
    // Consumed by the time submit() returns, on the caller's thread.
    ASSERT_EQ(seen.sizes, std::vector<size_t>{300});
    EXPECT_EQ(seen.threads[0], std::this_thread::get_id());
    EXPECT_TRUE(pipeline.finish());
}

// A stream longer than the first chunk but within one full chunk grows to a
// buffer of its size once the first chunk's worth has come, with no thread.
TEST(ChunkPipeline, AMidSizedStreamGrowsToItsSizeWithoutAThread) {
    Consumed seen;
    const uint64_t total = 3 * kFirstChunkSize + 5;
    ChunkPipeline pipeline(
        [&seen](const uint8_t* d, size_t n, Reason& why) { return seen.consume(d, n, why); });
    ASSERT_TRUE(pipeline.start(total));
    EXPECT_EQ(pipeline.chunk_size(), kFirstChunkSize);
    std::vector<size_t> sent;
    send_stream(pipeline, total, sent);
    EXPECT_TRUE(pipeline.finish());
    EXPECT_EQ(sent, (std::vector<size_t>{kFirstChunkSize, size_t(total - kFirstChunkSize)}));
    EXPECT_EQ(seen.sizes, sent);
    EXPECT_TRUE(seen.intact);
    for (const auto& id : seen.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

// A consumer that fails stops the pipeline: nothing after it is consumed,
// the caller learns it from the next call that reports it, with the reason
// noted on its own thread, short and long streams alike.
TEST(ChunkPipeline, AFailedConsumerStopsThePipelineAndPassesItsReason) {
    for (const uint64_t total : {uint64_t(100), uint64_t(6 * kStreamChunkSize)}) {
        SCOPED_TRACE(total);
        Consumed seen;
        seen.fail_at = total > kStreamChunkSize ? 2 : 0;
        ChunkPipeline pipeline(
            [&seen](const uint8_t* d, size_t n, Reason& why) { return seen.consume(d, n, why); });
        ASSERT_TRUE(pipeline.start(total));
        bool stopped = false;
        size_t index = 0;
        for (uint64_t left = total; left > 0 && !stopped; ++index) {
            uint8_t* chunk = pipeline.acquire();
            if (chunk == nullptr) {
                stopped = true;
                break;
            }
            const size_t n = size_t(std::min<uint64_t>(left, pipeline.chunk_size()));
            std::fill(chunk, chunk + n, uint8_t(index));
            stopped = !pipeline.submit(chunk, n);
            left -= n;
        }
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(pipeline.finish());
        EXPECT_EQ(seen.sizes.size(), seen.fail_at + 1);
        EXPECT_TRUE(seen.intact);
        EXPECT_EQ(pipeline.reason().text(), "disk full at chunk " + std::to_string(seen.fail_at));
    }
}

// A consumer that gives its reason instead of noting it: the caller reads it
// from the pipeline once a call has reported the failure, whether the chunk
// was consumed inline or on the helper thread.
TEST(ChunkPipeline, AConsumersOwnReasonReachesTheCaller) {
    for (const uint64_t total : {uint64_t(100), uint64_t(6 * kStreamChunkSize)}) {
        SCOPED_TRACE(total);
        const size_t fail_at = total > kStreamChunkSize ? 2 : 0;
        size_t consumed = 0;
        ChunkPipeline pipeline([&](const uint8_t*, size_t, Reason& why) {
            if (consumed++ != fail_at)
                return true;
            why = Reason("disk full at chunk %1", {std::to_string(fail_at)});
            return false;
        });
        ASSERT_TRUE(pipeline.start(total));
        bool stopped = false;
        for (uint64_t left = total; left > 0 && !stopped;) {
            uint8_t* chunk = pipeline.acquire();
            if (chunk == nullptr)
                break;
            const size_t n = size_t(std::min<uint64_t>(left, pipeline.chunk_size()));
            stopped = !pipeline.submit(chunk, n);
            left -= n;
        }
        EXPECT_FALSE(pipeline.finish());
        EXPECT_EQ(consumed, fail_at + 1);
        EXPECT_EQ(pipeline.reason().text(), "disk full at chunk " + std::to_string(fail_at));
    }
}

} // namespace
} // namespace varnolt
