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
    ~FdInputStream() override;

    int getDescriptor() const noexcept { return fd; }

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return readFailed || position >= size; }
    int read(void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override;

private:
    int fd;
    juce::int64 size = 0;
    juce::int64 position = 0;
    bool readFailed = false;
};

// Opens a regular file for reading by its raw path bytes; -1 for anything else (no such
// file, no permission, a folder, a FIFO, a device, no descriptor left). A FIFO or a device
// never blocks the caller.
int openRegularFile(const char* fileName);

// The same as a stream; null when the file does not open. Every file a decoder, a tag reader
// or the cover loader reads is opened through here, so what does not open is known at once
// and no library is handed a stream that cannot deliver.
std::unique_ptr<FdInputStream> openRegularFileStream(const char* fileName);

// Whether the file opens as a regular file for reading right now.
bool opensAsRegularFile(const char* fileName);
}
