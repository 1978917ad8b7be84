// The file a RAW decoder reads, as LibRaw's datastream: it notes how much a
// decoder asked for beyond the file's end, so that a header claiming more
// than the file holds is refused instead of opening as stripes.
#pragma once

#include <libraw/libraw.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace vm {

class RawFileStream final : public LibRaw_abstract_datastream {
public:
    explicit RawFileStream(const char* path);
    ~RawFileStream() override;
    RawFileStream(const RawFileStream&) = delete;
    RawFileStream& operator=(const RawFileStream&) = delete;

    int valid() override { return file_ != nullptr; }
    int read(void* to, size_t size, size_t count) override;
    int seek(INT64 offset, int whence) override;
    INT64 tell() override;
    INT64 size() override { return size_; }
    int get_char() override;
    char* gets(char* to, int capacity) override;
    int scanf_one(const char* format, void* value) override;
    int eof() override;
    void* make_jas_stream() override { return nullptr; }
    const char* fname() override { return path_.c_str(); }

    // Starts counting the bytes asked for beyond the end afresh, before the
    // samples are read; the header's own reads may run past it harmlessly.
    void startCountingOverrun() { pastEnd_.store(0, std::memory_order_relaxed); }
    uint64_t bytesPastEnd() const { return pastEnd_.load(std::memory_order_relaxed); }

    // For a decoder that ends the process when its data runs out: it reads
    // blocks in a parallel loop and throws from inside it once a block's
    // buffer finds its data used up a second time (the first time it pads
    // the buffer itself). While on, such a read, and one past the end, is
    // answered in full (one byte for a read of nothing) with bytes that read
    // as runs of set bits, counted as past the end, and the end of the file
    // is never reported, so that the decoder runs to its end.
    void neverRunShort(bool on);

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    INT64 size_ = 0;
    bool neverShort_ = false;
    std::atomic<uint64_t> pastEnd_{0};
    std::mutex shortMutex_;            // the decoder's threads read in turn, but say so
    std::vector<const void*> padded_;  // buffers whose data ran out once
};

}  // namespace vm
