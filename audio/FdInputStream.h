#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace decoder
{
// A JUCE stream over a file descriptor it owns. It reads with pread, so the descriptor's own
// offset stays free for a decoder that reads the same descriptor.
//
// A read that delivers nothing (the file shrank under us, or the disk failed) leaves the
// stream exhausted until it is repositioned: libFLAC asks again for as long as the stream
// claims more data, so a stream that could not read must not claim any.
class FdInputStream final : public juce::InputStream
{
public:
    explicit FdInputStream(int fileDescriptor);
    // With the file's size already known (from the fstat that opened it).
    FdInputStream(int fileDescriptor, juce::int64 knownSize) : fd(fileDescriptor), size(knownSize) {}
    ~FdInputStream() override;

    int getDescriptor() const noexcept { return fd; }

    // Small reads are served from four cached blocks from here on: for reading a song's
    // headers, which walk pages and chunks a few bytes at a time, often twice, at the file's
    // start and end. Off by default: decoders read big pieces, once.
    void cacheSmallReads();

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return readFailed || position >= size; }
    int read(void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override;

private:
    static constexpr int blockSize = 16384;
    struct Block
    {
        juce::int64 start = -1;
        int length = 0;
        std::unique_ptr<char[]> bytes;
    };
    int readThroughBlocks(char* dest, int wanted);

    Block blocks[4];  // the one used last first
    bool cached = false;
    int fd;
    juce::int64 size = 0;
    juce::int64 position = 0;
    bool readFailed = false;
};

// Opens a regular file for reading by its raw path bytes; -1 for anything else (no such
// file, no permission, a folder, a FIFO, a device, no descriptor left). A FIFO or a device
// never blocks the caller.
// With size, the file's size comes back too.
int openRegularFile(const char* fileName, juce::int64* size = nullptr);

// The same as a stream; null when the file does not open. Every file a decoder, a tag reader
// or the cover loader reads is opened through here, so what does not open is known at once
// and no library is handed a stream that cannot deliver.
std::unique_ptr<FdInputStream> openRegularFileStream(const char* fileName);

// Whether the file opens as a regular file for reading right now.
bool opensAsRegularFile(const char* fileName);
}
