#pragma once

#include <juce_core/juce_core.h>

namespace vmtest
{
// Where a locale this machine may not have installed ("en_US.UTF-8") was compiled with
// localedef from the locales package's sources: a folder for LOCPATH, made once and kept in
// /tmp for later test processes. An empty string when it could not be made.
juce::String compiledLocalePath(const juce::String& name);

// While it lives, the process's collation is the named locale's, as a user's environment
// would choose it (LC_ALL, with LOCPATH for a compiled one). ok() is false when the locale
// could not be had.
class ScopedCollation
{
public:
    explicit ScopedCollation(const juce::String& name);
    ~ScopedCollation();
    bool ok() const { return isOk; }

private:
    struct Saved
    {
        const char* variable;
        bool had = false;
        juce::String value;
    };
    Saved saved[2] { { "LC_ALL" }, { "LOCPATH" } };
    bool isOk = false;
};
}
