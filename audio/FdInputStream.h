#pragma once

#include <juce_core/juce_core.h>

namespace decoder
{
// A JUCE stream over a file descriptor it owns. It reads with pread, so the descriptor's own
// offset stays free for a decoder that reads the same descriptor.
class FdInputStream final : public juce::InputStream
{
public:
    explicit FdInputStream(int fileDescriptor);
    ~FdInputStream() override;

    int getDescriptor() const noexcept { return fd; }

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    int read(void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override;

private:
    int fd;
    juce::int64 size = 0;
    juce::int64 position = 0;
};

// Opens a regular file for reading by its raw path bytes; -1 for anything else. A FIFO or
// a device never blocks the caller.
int openRegularFile(const char* fileName);
}
