#include "raw_stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace vm {

namespace {

// Bytes of the file kept in memory; LibRaw's decoders read a byte at a time.
constexpr size_t kBufferBytes = size_t{1} << 16;

// What a number that scanf_one reads can span: the longest a decoder's text
// field holds, as LibRaw's own buffer stream allows.
constexpr size_t kLongestNumber = 24;

// Past the end a short decoder gets this: a run of set bits ends every
// unary code at once.
constexpr unsigned char kPastEndByte = 0xFF;

}  // namespace

RawFileStream::RawFileStream(const char* path) : path_(path), file_(std::fopen(path, "rbe")) {
    struct stat st {};
    if (file_ && ::fstat(::fileno(file_), &st) == 0 && S_ISREG(st.st_mode)) {
        size_ = st.st_size;
        std::setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
    } else if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

RawFileStream::~RawFileStream() {
    if (file_) std::fclose(file_);
}

void RawFileStream::neverRunShort(bool on) {
    neverShort_ = on;
    padded_.clear();
}

int RawFileStream::read(void* to, size_t size, size_t count) {
    const size_t got = std::fread(to, size, count, file_);
    if (got < count) pastEnd_.fetch_add((count - got) * size, std::memory_order_relaxed);
    if (!neverShort_ || got > 0 || size == 0) return int(got);
    std::lock_guard<std::mutex> lock(shortMutex_);
    if (count == 0 && std::find(padded_.begin(), padded_.end(), to) == padded_.end()) {
        padded_.push_back(to);
        return 0;
    }
    const size_t given = std::max<size_t>(count, 1);
    std::memset(to, kPastEndByte, size * given);
    pastEnd_.fetch_add(size * given, std::memory_order_relaxed);
    return int(given);
}

int RawFileStream::seek(INT64 offset, int whence) {
    return ::fseeko(file_, off_t(offset), whence);
}

INT64 RawFileStream::tell() {
    return ::ftello(file_);
}

int RawFileStream::get_char() {
    const int c = getc_unlocked(file_);
    if (c == EOF) pastEnd_.fetch_add(1, std::memory_order_relaxed);
    return c;
}

char* RawFileStream::gets(char* to, int capacity) {
    return std::fgets(to, capacity, file_);
}

int RawFileStream::scanf_one(const char* format, void* value) {
    // A number read from a copy, so that no text in the file makes scanf
    // read on without end; the file then moves on by what it used.
    char text[kLongestNumber + 1];
    const off_t at = ::ftello(file_);
    const size_t got = std::fread(text, 1, kLongestNumber, file_);
    text[got] = '\0';
    const std::string withCount = std::string(format) + "%n";
    int used = 0;
    const int converted = std::sscanf(text, withCount.c_str(), value, &used);
    ::fseeko(file_, at + (converted > 0 ? used : 0), SEEK_SET);
    return converted;
}

int RawFileStream::eof() {
    return neverShort_ ? 0 : std::feof(file_);
}

}  // namespace vm
