/*
 * Lets a test run under a named collation by pointing LC_ALL, and LOCPATH where needed, at a
 * locale that localedef compiles on first use. The compiled folder is shared between test
 * processes and reused once its LC_COLLATE exists. The scope object saves both variables before it
 * changes them and restores them when destroyed, so nested scopes must end in reverse order.
 */
#include "support/LocaleTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace vmtest
{
juce::String compiledLocalePath(const juce::String& name)
{
    // C.UTF-8 is built into the C library.
    if (name == "C.UTF-8")
        return juce::String();
    const juce::File home("/tmp/vellomarch-test-locales");
    const auto ready = home.getChildFile(name).getChildFile("LC_COLLATE");
    if (! ready.existsAsFile())
    {
        // Compiled aside and moved into place whole, so that a test process running beside
        // this one never sees half a locale.
        home.createDirectory();
        const auto work = home.getNonexistentChildFile("making-", "", false);
        if (! work.createDirectory())
            return {};
        const auto made = work.getChildFile(name);
        const auto language = name.upToFirstOccurrenceOf(".", false, false);
        const auto charset = name.fromFirstOccurrenceOf(".", false, false);
        juce::String output;
        // localedef exits with 1 for mere warnings: what counts is what it wrote.
        runCommand({ "localedef", "-i", language, "-f", charset, made.getFullPathName() }, &output, 120000);
        // If another process got there first, the rename fails on its filled folder, and the check
        // of ready below still succeeds. Working inside home keeps the rename within one file
        // system.
        if (made.getChildFile("LC_COLLATE").existsAsFile())
            std::rename(made.getFullPathName().toRawUTF8(), home.getChildFile(name).getFullPathName().toRawUTF8());
        work.deleteRecursively();
        if (! ready.existsAsFile())
        {
            ADD_FAILURE() << "localedef made no " << name << ": " << output;
            return {};
        }
    }
    return home.getFullPathName();
}

ScopedCollation::ScopedCollation(const juce::String& name)
{
    for (auto& s : saved)
        if (const char* value = std::getenv(s.variable))
        {
            // Keeps a variable that was set but empty apart from one that was unset.
            s.had = true;
            s.value = juce::String::fromUTF8(value);
        }
    const auto path = compiledLocalePath(name);
    // An empty path means success for C.UTF-8 and failure for other names, which leave the
    // environment untouched and isOk false.
    if (path.isNotEmpty())
        setenv("LOCPATH", path.toRawUTF8(), 1);
    else if (name != "C.UTF-8")
        return;
    setenv("LC_ALL", name.toRawUTF8(), 1);
    // The empty name makes newlocale read the variables just set, without changing the locale in
    // use.
    const locale_t probe = newlocale(LC_COLLATE_MASK, "", (locale_t) 0);
    isOk = probe != (locale_t) 0;
    if (probe != (locale_t) 0)
        freelocale(probe);
}

ScopedCollation::~ScopedCollation()
{
    for (auto& s : saved)
        if (s.had)
            setenv(s.variable, s.value.toRawUTF8(), 1);
        else
            unsetenv(s.variable);
}
}
