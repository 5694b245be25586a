#include "common/chunk_pipeline.h"


#include <new>
#include <system_error>
#include <utility>

namespace varnolt {
namespace {

// Chunks in flight on a long stream: one being filled, one being consumed,
// one queued between them.
constexpr size_t kPipelineDepth = 3;

} // namespace

ChunkPipeline::ChunkPipeline(ReasonedConsumer consume) : consume_(std::move(consume)) {}

ChunkPipeline::~ChunkPipeline() {
    (void)finish();
}

bool ChunkPipeline::start(uint64_t total) {
    max_chunk_size_ = stream_buffer_size(total);
    // A stated size may promise far more than arrives (a header read from a
    // pipe): the full-sized chunks, and for a long stream the thread, wait
    // until a first small chunk's worth has come.
    growing_ = max_chunk_size_ > kFirstChunkSize;
    threaded_later_ = total > kStreamChunkSize;
    chunk_size_ = growing_ ? kFirstChunkSize : max_chunk_size_;
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[chunk_size_]);
    if (!chunk)
        return false;
    free_.push_back(chunk.get());
    chunks_.push_back(std::move(chunk));
    return true;
}

void ChunkPipeline::grow() {
    growing_ = false;
    // The small first chunk, consumed inline and free again, makes way for
    // full-sized ones; it stays the only chunk if none can be had.
    std::unique_ptr<uint8_t[]> full(new (std::nothrow) uint8_t[max_chunk_size_]);
    if (!full)
        return;
    free_.clear();
    chunks_.clear();
    chunk_size_ = max_chunk_size_;
    free_.push_back(full.get());
    chunks_.push_back(std::move(full));
    if (!threaded_later_)
        return;
    while (chunks_.size() < kPipelineDepth) {
        std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[chunk_size_]);
        if (!chunk)
            return; // no room for more: the chunk there is is consumed inline
        free_.push_back(chunk.get());
        chunks_.push_back(std::move(chunk));
    }
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to spare: every chunk is consumed inline.
    }
}

bool ChunkPipeline::report_failure() {
    return false;
}

uint8_t* ChunkPipeline::acquire() {
    if (growing_ && submitted_bytes_ >= kFirstChunkSize && !failed_)
        grow();
    if (!thread_.joinable()) {
        if (failed_)
            return report_failure(), nullptr;
        return free_.empty() ? nullptr : free_.front();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty() || failed_; });
    if (failed_)
        return report_failure(), nullptr;
    uint8_t* chunk = free_.back();
    free_.pop_back();
    return chunk;
}

bool ChunkPipeline::submit(uint8_t* chunk, size_t size) {
    submitted_bytes_ += size;
    if (!thread_.joinable()) {
        if (!failed_ && !consume_(chunk, size, reason_)) {
            failed_ = true;
            return report_failure();
        }
        return !failed_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) {
        free_.push_back(chunk);
        return report_failure();
    }
    queue_.push_back({chunk, size});
    changed_.notify_all();
    return true;
}

bool ChunkPipeline::finish() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    return failed_ ? report_failure() : true;
}

void ChunkPipeline::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
        if (queue_.empty())
            return;
        const Pending next = queue_.front();
        queue_.pop_front();
        if (failed_) {
            free_.push_back(next.chunk);
            continue;
        }
        lock.unlock();
        Reason reason;
        const bool ok = consume_(next.chunk, next.size, reason);
        lock.lock();
        if (!ok) {
            failed_ = true;
            reason_ = std::move(reason);
        }
        free_.push_back(next.chunk);
        changed_.notify_all();
    }
}

} // namespace varnolt
