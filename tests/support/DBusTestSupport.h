#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace vmtest
{
// A D-Bus session bus of the test's own (a dbus-daemon started for it and stopped with it,
// or with the test process should that die first), the session bus of this process and of its
// children while it lives. ok() is false when no daemon could be started.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    bool ok() const { return ! busAddress.empty(); }
    const std::string& address() const { return busAddress; }

private:
    std::unique_ptr<juce::ChildProcess> daemon;
    std::string busAddress;
    juce::String previousAddress;
    bool hadAddress = false;
};

// What playerctl prints (both streams, without the last line end) when it talks to the
// running player by its bus name.
juce::String playerctl(const juce::StringArray& arguments);
}
