#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzscratch
{
// A folder of this process's own for the inputs a fuzzer writes to disk: in memory where
// /dev/shm can be written, and removed when the run ends (libFuzzer ends with exit()), or every
// run would leave one behind in memory until the machine restarts. One a process: the first
// prefix asked for names it.
inline const juce::File& folder(const char* prefix)
{
    // A plain buffer outlives the statics that are gone by the time the handler runs.
    static char path[4096];
    static const juce::File made = [prefix] {
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        pattern += std::string("/") + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::snprintf(path, sizeof path, "%s", pattern.c_str());
        std::atexit([] { juce::File(juce::String::fromUTF8(path)).deleteRecursively(); });
        return juce::File(juce::String::fromUTF8(path));
    }();
    return made;
}
} // namespace fuzzscratch
