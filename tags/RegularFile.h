#pragma once

#include <sys/stat.h>

#include <string>

// Metadata is read only from regular files: opening a FIFO waits for a writer that may never
// come, and a device is no song.
inline bool isRegularFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
