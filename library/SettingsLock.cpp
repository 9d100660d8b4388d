#include "library/SettingsLock.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
juce::File lockFolder()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable("XDG_RUNTIME_DIR", {});
    if (runtime.isNotEmpty() && juce::File::isAbsolutePath(runtime) && juce::File(runtime).isDirectory())
        return juce::File(runtime);
    return juce::File::getSpecialLocation(juce::File::tempDirectory);
}
}

SettingsLock::~SettingsLock()
{
    if (fd >= 0)
        ::close(fd);
}

bool SettingsLock::acquire(const juce::File& settingsFile)
{
    if (fd >= 0)
        return true;
    // One lock per settings file (per HOME), so that players of other users or other HOMEs
    // never meet. The uid keeps users apart in a shared temporary folder.
    const auto name = "vellomarch-" + juce::String((int) getuid()) + "-"
                      + juce::String::toHexString(settingsFile.getFullPathName().hashCode64()) + ".lock";
    const int opened = ::open(lockFolder().getChildFile(name).getFullPathName().toRawUTF8(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (opened < 0)
        return true;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(opened, F_SETLK, &whole) != 0)
    {
        ::close(opened);
        return false;
    }
    fd = opened;
    return true;
}
