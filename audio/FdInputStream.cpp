/*
 * Reads regular files with pread at a position the stream keeps itself. Reads go straight to the
 * file or, when small and caching is on, through four blocks kept in order of last use. Both ways
 * share the position and the failure flag, so they can be mixed freely. The open functions check
 * the file first, and the stream then owns the descriptor and closes it.
 */
#include "audio/FdInputStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace decoder
{
FdInputStream::FdInputStream(int fileDescriptor) : fd(fileDescriptor)
{
    // If this fails the size stays 0, and the stream counts as exhausted from the start.
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0)
        size = (juce::int64) info.st_size;
}

FdInputStream::~FdInputStream()
{
    if (fd >= 0)
        ::close(fd);
}

void FdInputStream::cacheSmallReads()
{
    cached = true;
}

// Whole blocks aligned to their size, the one used longest ago replaced when none holds the
// position.
int FdInputStream::readThroughBlocks(char* dest, int wanted)
{
    int total = 0;
    while (total < wanted)
    {
        // A start of -1 marks a block that holds nothing, whatever its length says.
        auto* found = std::find_if(std::begin(blocks), std::end(blocks), [this](const Block& b) {
            return b.start >= 0 && position >= b.start && position < b.start + b.length;
        });
        const bool hit = found != std::end(blocks);
        // Moved to the front, the others down one: blocks[0] is always the one used last.
        std::rotate(std::begin(blocks), hit ? found : std::end(blocks) - 1, hit ? found + 1 : std::end(blocks));
        // On a miss this is the block used longest ago, about to be overwritten.
        auto& block = blocks[0];
        if (! hit)
        {
            if (block.bytes == nullptr)
                block.bytes.reset(new char[(size_t) blockSize]);
            // Position 40000 lies 7232 bytes into its block, which therefore starts at 32768.
            block.start = position - position % blockSize;
            block.length = 0;
            // The last block is cut at the size known when the stream was made: a 40000-byte file
            // leaves it 7232 bytes. At or past the end nothing is asked for, and the check below
            // reports the failure.
            const auto wantedBytes = (int) juce::jmin((juce::int64) blockSize, juce::jmax((juce::int64) 0, size - block.start));
            while (block.length < wantedBytes)
            {
                const auto got = ::pread(fd, block.bytes.get() + block.length, (size_t) (wantedBytes - block.length),
                                         (off_t) (block.start + block.length));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                block.length += (int) got;
            }
            // The block is given up, so that a read after repositioning goes to the disk again.
            // Bytes copied from earlier blocks still count in the total. A block that came up
            // short but reaches the position is kept.
            if (position >= block.start + block.length)
            {
                block.start = -1;
                readFailed = true;
                break;
            }
        }
        // Stops at the block's end, and the loop fetches the next: 10 bytes wanted at 16380 come
        // as 4 and then 6.
        const int n = (int) juce::jmin((juce::int64) (wanted - total), block.start + block.length - position);
        std::memcpy(dest + total, block.bytes.get() + (position - block.start), (size_t) n);
        total += n;
        position += n;
    }
    return total;
}

int FdInputStream::read(void* destBuffer, int maxBytesToRead)
{
    if (fd < 0 || maxBytesToRead <= 0)
        return 0;
    auto* dest = static_cast<char*>(destBuffer);
    // Anything over 8192 bytes goes straight to the file and leaves the blocks as they are.
    if (cached && maxBytesToRead <= blockSize / 2)
        return readThroughBlocks(dest, maxBytesToRead);
    int total = 0;
    while (total < maxBytesToRead)
    {
        const auto got = ::pread(fd, dest + total, (size_t) (maxBytesToRead - total), (off_t) position);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and is treated like an error: the flag is set, and the bytes
        // read so far are still returned.
        if (got <= 0)
        {
            readFailed = true;
            break;
        }
        total += (int) got;
        position += got;
    }
    return total;
}

bool FdInputStream::setPosition(juce::int64 newPosition)
{
    // Clamped at zero only. A position past the end is accepted, and isExhausted() then answers
    // true.
    position = juce::jmax((juce::int64) 0, newPosition);
    readFailed = false;
    return true;
}

int openRegularFile(const char* fileName, juce::int64* size)
{
    if (fileName == nullptr || *fileName == 0)
        return -1;
    // Non-blocking so that opening a FIFO cannot wait for a writer; cleared once we know it
    // is a plain file.
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info {};
    // The open descriptor is checked rather than the path, so the file examined is the very one
    // that will be read.
    if (::fstat(fd, &info) != 0 || ! S_ISREG(info.st_mode))
    {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (size != nullptr)
        *size = (juce::int64) info.st_size;
    return fd;
}

std::unique_ptr<FdInputStream> openRegularFileStream(const char* fileName)
{
    juce::int64 size = 0;
    const int fd = openRegularFile(fileName, &size);
    return fd < 0 ? nullptr : std::make_unique<FdInputStream>(fd, size);
}

bool opensAsRegularFile(const char* fileName)
{
    const int fd = openRegularFile(fileName);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
}
