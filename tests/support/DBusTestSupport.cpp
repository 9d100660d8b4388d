#include "support/DBusTestSupport.h"
#include "support/TestSupport.h"

#include <cstdlib>

namespace vmtest
{
PrivateSessionBus::PrivateSessionBus()
{
    if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    {
        hadAddress = true;
        previousAddress = juce::String::fromUTF8(given);
    }
    // Not forked off: a child of this process that setpriv has told to end with it, so that a
    // test that crashes leaves no daemon behind. It prints its address once it listens.
    daemon = std::make_unique<juce::ChildProcess>();
    if (! daemon->start({ "setpriv", "--pdeathsig", "TERM", "dbus-daemon", "--session", "--nofork", "--print-address=1" },
                        juce::ChildProcess::wantStdOut))
        return;
    std::string line;
    for (char c = 0; daemon->readProcessOutput(&c, 1) == 1 && c != '\n';)
        line += c;
    if (line.rfind("unix:", 0) != 0)
        return;
    busAddress = line;
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (daemon != nullptr)
    {
        daemon->kill();
        daemon->waitForProcessToFinish(5000);
    }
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
