#pragma once

// The chunk pipeline of the streaming operations: the caller fills chunks in
// order and hands each to a consumer (a file write, a digest) that runs on
// one helper thread, so that reading and computing the next chunk overlaps
// consuming this one.
//
// Buffers: the pipeline owns its chunks. acquire() lends one of chunk_size()
// bytes to fill; submit() hands it back, and the chunk is the consumer's
// until a later acquire() lends it again. Until its own next acquire() the
// caller may still read (never change) the chunk it last submitted.
//
// Order: the consumer sees the chunks in the order they were submitted, one
// at a time, each once.
//
// Failure: a consumer that returns false stops the pipeline. The chunks
// still queued are dropped unconsumed; from then on acquire() returns null
// and submit() and finish() return false. The consumer's reason is kept in
// reason() for the caller's thread.
//
// Size: a stream that fits one chunk gets one buffer of its own size and no
// thread (submit() consumes inline): a chunk-sized allocation and a thread
// cost more than a small input. A stream longer than kFirstChunkSize starts
// with one chunk of kFirstChunkSize and grows to full-sized chunks once
// kFirstChunkSize bytes were submitted (small pieces, such as a header, add
// up to it); a stream longer than kStreamChunkSize then also gets a few
// chunks and the helper thread. So a size promised but never delivered (a
// header read from a pipe) costs neither a large buffer nor a thread; where
// no thread (or no further chunk) can be had, the chunk there is is
// consumed inline. chunk_size() may thus grow at an acquire(), never past
// max_chunk_size().
//
// Lifetime: finish(), or else the destructor, waits for every queued chunk
// and joins the thread. The consumer must outlive the pipeline.
#include "common/file_io.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnolt {

// The first chunk of a stream longer than one chunk.
inline constexpr size_t kFirstChunkSize = size_t(64) << 10;

class ChunkPipeline {
  public:
    // Consumes one chunk; false stops the pipeline, with the reason in `why`.
    using ReasonedConsumer = std::function<bool(const uint8_t* data, size_t size, Reason& why)>;
    explicit ChunkPipeline(ReasonedConsumer consume);
    ~ChunkPipeline();
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // Sets the pipeline up for a stream of `total` bytes (an upper bound
    // where the exact size is not known). False when the chunks could not
    // be allocated.
    [[nodiscard]] bool start(uint64_t total);
    // The size of the chunk the next acquire() lends.
    [[nodiscard]] size_t chunk_size() const { return chunk_size_; }
    // The largest chunk the pipeline will ever lend.
    [[nodiscard]] size_t max_chunk_size() const { return max_chunk_size_; }

    // A chunk to fill; null once the consumer has failed.
    [[nodiscard]] uint8_t* acquire();
    // Queues the first `size` bytes of a chunk from acquire(); false once
    // the consumer has failed.
    [[nodiscard]] bool submit(uint8_t* chunk, size_t size);
    // Waits until every submitted chunk is consumed; true when all were.
    [[nodiscard]] bool finish();
    // Once acquire(), submit() or finish() has reported the consumer's
    // failure: why it failed.
    [[nodiscard]] const Reason& reason() const { return reason_; }

  private:
    struct Pending {
        uint8_t* chunk;
        size_t size;
    };
    void grow();
    void run();
    bool report_failure();

    ReasonedConsumer consume_;
    size_t chunk_size_ = 0;
    size_t max_chunk_size_ = 0;
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    std::vector<uint8_t*> free_;
    std::deque<Pending> queue_;
    Reason reason_; // given by a failed consumer
    uint64_t submitted_bytes_ = 0;
    bool growing_ = false;        // full-sized chunks come at kFirstChunkSize bytes
    bool threaded_later_ = false; // and with them the thread
    bool failed_ = false;
    bool closing_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_; // last: started once the members above exist
};

} // namespace varnolt
