/*
 * Blocking D-Bus calls over a connection that lives only for this one function: the bus is asked
 * whether the name has an owner, the owner is raised, then the files go out one by one in list
 * order.
 */
#include "desktop/RunningPlayer.h"
#include "desktop/BusText.h"
#include "desktop/MprisService.h"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>

bool handToRunningPlayer(const juce::StringArray& paths)
{
    using namespace std::chrono_literals;
    try
    {
        auto connection = sdbus::createSessionBusConnection();
        auto bus = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bool taken = false;
        bus->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(std::string(MprisService::busName))
            .withTimeout(2s).storeResultsTo(taken);
        if (! taken)
            return false;

        auto player = sdbus::createProxy(*connection, MprisService::busName, "/org/mpris/MediaPlayer2");
        // The first call says whether anyone answers; after it, a refused file is only that.
        player->callMethod("Raise").onInterface("org.mpris.MediaPlayer2").withTimeout(5s);
        for (const auto& path : paths)
        {
            // An empty entry costs no call; a list with nothing else in it still raises the player
            // and returns true.
            if (path.isEmpty())
                continue;
            try
            {
                player->callMethod("OpenUri").onInterface("org.mpris.MediaPlayer2.Player").withArguments(fileUri(path))
                    .withTimeout(10s);
            }
            catch (const sdbus::Error& error)
            {
                // Rethrown, these two reach the outer catch: the files after this one are not sent
                // and the result is false. After another D-Bus error the loop goes on to the next
                // file.
                if (error.getName() == "org.freedesktop.DBus.Error.NoReply"
                    || error.getName() == "org.freedesktop.DBus.Error.ServiceUnknown")
                    throw;
            }
        }
        return true;
    }
    catch (const std::exception&)
    {
        // A failed connection, NameHasOwner or Raise ends here too, since sdbus::Error is a
        // std::exception.
        return false;
    }
}
