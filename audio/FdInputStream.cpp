#include "audio/FdInputStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace decoder
{
FdInputStream::FdInputStream(int fileDescriptor) : fd(fileDescriptor)
{
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0)
        size = (juce::int64) info.st_size;
}

FdInputStream::~FdInputStream()
{
    if (fd >= 0)
        ::close(fd);
}

int FdInputStream::read(void* destBuffer, int maxBytesToRead)
{
    if (fd < 0 || maxBytesToRead <= 0)
        return 0;
    auto* dest = static_cast<char*>(destBuffer);
    int total = 0;
    while (total < maxBytesToRead)
    {
        const auto got = ::pread(fd, dest + total, (size_t) (maxBytesToRead - total), (off_t) position);
        if (got < 0 && errno == EINTR)
            continue;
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
    position = juce::jmax((juce::int64) 0, newPosition);
    readFailed = false;
    return true;
}

int openRegularFile(const char* fileName)
{
    if (fileName == nullptr || *fileName == 0)
        return -1;
    // Non-blocking so that opening a FIFO cannot wait for a writer; cleared once we know it
    // is a plain file.
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || ! S_ISREG(info.st_mode))
    {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::unique_ptr<FdInputStream> openRegularFileStream(const char* fileName)
{
    const int fd = openRegularFile(fileName);
    return fd < 0 ? nullptr : std::make_unique<FdInputStream>(fd);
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
