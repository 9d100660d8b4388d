#include "support/DBusTestSupport.h"
#include "support/TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <sys/types.h>

namespace vmtest
{
PrivateSessionBus::PrivateSessionBus()
{
    if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    {
        hadAddress = true;
        previousAddress = juce::String::fromUTF8(given);
    }
    // --fork: the daemon is started once its socket listens; the parent prints where and exits.
    juce::String out;
    if (runCommand({ "dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1" }, &out, 20000) != 0)
        return;
    const auto lines = juce::StringArray::fromLines(out);
    if (lines.size() < 2 || ! lines[0].startsWith("unix:") || lines[1].getIntValue() <= 0)
        return;
    busAddress = lines[0].toStdString();
    pid = lines[1].getIntValue();
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (pid > 0)
        ::kill(pid, SIGTERM);
    if (hadAddress)
        setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress.toRawUTF8(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

juce::String playerctl(const juce::StringArray& arguments)
{
    juce::StringArray command { "playerctl", "-p", "vellomarch" };
    command.addArray(arguments);
    juce::String out;
    runCommand(command, &out, 20000);
    return out.trimCharactersAtEnd("\n");
}
}
