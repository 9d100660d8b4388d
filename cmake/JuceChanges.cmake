# Changes to JUCE, so that a window with nothing to do leaves the process asleep. Unchanged,
# JUCE wakes a shown window 500 times a second or more:
# - the timer thread looks at its queue every 100 ms even when no timer runs; it now sleeps
#   until the first timer is due, or until one is started;
# - each window dispatches its repaints on a timer at the display's rate (100 Hz when the
#   display does not tell one) for as long as the window exists; that timer now runs only while
#   a repaint is pending or a vblank listener is attached. The back buffer is kept while the
#   timer sleeps (JUCE let it go after 3 s unused), so the next repaint does not create it anew;
# - every text editor listens to the mouse everywhere, and the desktop polls the pointer every
#   100 ms to tell such listeners of moves outside the program's windows. Nothing here needs
#   those: the poll is gone, and global listeners hear what happens over the windows (X sends
#   moves anywhere to the window while a button is held);
# - the active window is looked for again every 1.7 s for ever; the look now backs off and
#   stops, as X tells every change of focus;
# - an OpenGL attachment compares its window's place every 400 ms; it now does so when the
#   window moves or resizes, which it is told of;
# - Xlib reads events off the connection while it waits for the answer to a call (a sync, a
#   buffer swap), and JUCE looks at Xlib's queue only when the connection turns readable: an
#   event read that way (an expose, a close request) waited for the next one to arrive. The
#   message loop now dispatches what Xlib holds before it sleeps, and the OpenGL thread, which
#   swaps on the same connection, wakes the message thread when its swap left events queued.
# The module folders holding them are compiled from a copy in the build folder with these edits
# made; the rest of JUCE is used where Debian installs it. An edit whose text is not found stops
# the configure, so a JUCE that has changed there is noticed.

set(VM_JUCE_CHANGED_DIR "${CMAKE_BINARY_DIR}/juce-changed")
set(VM_JUCE_CHANGED_MODULES juce_events juce_gui_basics juce_opengl)
set(_vm_changed_files
  juce_events/timers/juce_Timer.cpp
  juce_events/native/juce_linux_Messaging.cpp
  juce_opengl/native/juce_OpenGL_linux_X11.h
  juce_gui_basics/native/juce_linux_Windowing.cpp
  juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp
  juce_gui_basics/desktop/juce_Desktop.cpp
  juce_gui_basics/windows/juce_TopLevelWindow.cpp
  juce_opengl/opengl/juce_OpenGLContext.cpp)

set(_vm_exclude "")
foreach(path IN LISTS _vm_changed_files)
  get_filename_component(name "${path}" NAME)
  list(APPEND _vm_exclude PATTERN "${name}" EXCLUDE)
endforeach()
foreach(module IN LISTS VM_JUCE_CHANGED_MODULES)
  # Timestamps are kept, so an unchanged file is not compiled again after a new configure.
  file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${VM_JUCE_CHANGED_DIR}" ${_vm_exclude})
endforeach()

# _vm_open(path): reads one of JUCE's files into _vm_text, for _vm_edit and _vm_save.
macro(_vm_open path)
  set(_vm_path "${path}")
  file(READ "${JUCE_MODULES_DIR}/${path}" _vm_text)
  string(REPLACE "\r\n" "\n" _vm_text "${_vm_text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${JUCE_MODULES_DIR}/${path}")
endmacro()

# _vm_edit(old new): replaces old, which must be there once, by new.
macro(_vm_edit old new)
  string(FIND "${_vm_text}" "${old}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "JUCE has changed: cannot find the text to edit in ${_vm_path}:\n${old}")
  endif()
  string(REPLACE "${old}" "${new}" _vm_text "${_vm_text}")
endmacro()

# _vm_save(): writes the edited file, only when it differs from the copy already there.
macro(_vm_save)
  set(_vm_target "${VM_JUCE_CHANGED_DIR}/${_vm_path}")
  set(_vm_old "")
  if(EXISTS "${_vm_target}")
    file(READ "${_vm_target}" _vm_old)
  endif()
  if(NOT _vm_old STREQUAL _vm_text)
    file(WRITE "${_vm_target}" "${_vm_text}")
  endif()
endmacro()

_vm_open(juce_events/timers/juce_Timer.cpp)
_vm_edit([=[
            // don't wait for too long because running this loop also helps keep the
            // Time::getApproximateMillisecondTimer value stay up-to-date
            wait (jlimit (1, 100, timeUntilFirstTimer));]=] [=[
            wait (timeUntilFirstTimer == noTimers ? -1 : jmax (1, timeUntilFirstTimer));]=])
_vm_edit([=[
        if (timers.empty())
            return 1000;]=] [=[
        if (timers.empty())
            return noTimers;]=])
_vm_edit([=[
    std::vector<TimerCountdown> timers;
]=] [=[
    std::vector<TimerCountdown> timers;
    static constexpr int noTimers = std::numeric_limits<int>::max();
]=])
_vm_save()

_vm_open(juce_gui_basics/native/juce_linux_Windowing.cpp)
_vm_edit([=[
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }
]=] [=[
        if (repainter != nullptr)
        {
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
            updateVBlankTimer();
        }
    }
]=])
_vm_edit([=[
        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }
]=] [=[
        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        if (vBlankListeners.isEmpty() && (repainter == nullptr || repainter->isIdle()))
            vBlankManager.stopTimer();
    }
]=])
_vm_edit([=[
        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }
]=] [=[
        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }

        bool isIdle() const
        {
            return regionsNeedingRepaint.isEmpty()
                && XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) == 0;
        }
]=])
_vm_save()

_vm_open(juce_gui_basics/desktop/juce_Desktop.cpp)
_vm_edit([=[
    if (mouseListeners.size() == 0)
        stopTimer();
    else
        startTimer (100);

    lastFakeMouseMove = getMousePositionFloat();
]=] [=[
    stopTimer();
]=])
_vm_save()

_vm_open(juce_gui_basics/windows/juce_TopLevelWindow.cpp)
_vm_edit([=[
        startTimer (jmin (1731, getTimerInterval() * 2));
]=] [=[
        if (getTimerInterval() >= 1731)
            stopTimer();
        else
            startTimer (jmin (1731, getTimerInterval() * 2));
]=])
_vm_save()

_vm_open(juce_opengl/opengl/juce_OpenGLContext.cpp)
_vm_edit([=[
            if (auto* peer = comp.getTopLevelComponent()->getPeer())
                context.nativeContext->updateWindowPosition (peer->getAreaCoveredBy (comp));
        }
    }
]=] [=[
            if (auto* peer = comp.getTopLevelComponent()->getPeer())
                context.nativeContext->updateWindowPosition (peer->getAreaCoveredBy (comp));

            if (auto* c = CachedImage::get (comp))
                c->checkViewportBounds();
        }
    }
]=])
_vm_edit([=[
            cachedImage->updateViewportSize();

            startTimer (400);
]=] [=[
            cachedImage->updateViewportSize();
]=])
_vm_save()

_vm_open(juce_events/native/juce_linux_Messaging.cpp)
_vm_edit([=[
    void unregisterFdCallback (int fd)
    {
        {
            const ScopedLock sl (lock);

            callbacks.erase (fd);
]=] [=[
    void setQueuedInputCheck (int fd, std::function<bool()> hasQueuedInput)
    {
        const ScopedLock sl (lock);
        queuedInputChecks.erase (fd);

        if (hasQueuedInput != nullptr)
            queuedInputChecks.emplace (fd, std::make_shared<std::function<bool()>> (std::move (hasQueuedInput)));
    }

    // Calls the callback of each fd whose reader already holds input that poll cannot see.
    bool dispatchQueuedInput()
    {
        queuedInputStorage.clear();
        {
            const ScopedLock sl (lock);
            for (auto& [fd, check] : queuedInputChecks)
                if (const auto iter = callbacks.find (fd); iter != callbacks.end())
                    queuedInputStorage.emplace_back (check, iter->second);
        }

        bool dispatched = false;
        for (auto& [check, fn] : queuedInputStorage)
        {
            if ((*check)())
            {
                (*fn)();
                dispatched = true;
            }
        }
        return dispatched;
    }

    void unregisterFdCallback (int fd)
    {
        {
            const ScopedLock sl (lock);

            callbacks.erase (fd);
            queuedInputChecks.erase (fd);
]=])
_vm_edit([=[
    std::vector<SharedCallback> callbackStorage;
]=] [=[
    std::vector<SharedCallback> callbackStorage;
    std::map<int, std::shared_ptr<std::function<bool()>>> queuedInputChecks;
    std::vector<std::pair<std::shared_ptr<std::function<bool()>>, SharedCallback>> queuedInputStorage;
]=])
_vm_edit([=[
            if (runLoop->dispatchPendingEvents())
                break;
]=] [=[
            if (runLoop->dispatchPendingEvents() || runLoop->dispatchQueuedInput())
                break;
]=])
_vm_edit([=[
//==============================================================================
void LinuxEventLoop::registerFdCallback (int fd, std::function<void (int)> readCallback, short eventMask)
]=] [=[
// Declared where it is used, in the X11 windowing code: JUCE's headers are left as they are.
void setLinuxQueuedInputCheck (int fd, std::function<bool()> hasQueuedInput)
{
    if (auto* runLoop = InternalRunLoop::getInstanceWithoutCreating())
        runLoop->setQueuedInputCheck (fd, std::move (hasQueuedInput));
}

//==============================================================================
void LinuxEventLoop::registerFdCallback (int fd, std::function<void (int)> readCallback, short eventMask)
]=])
_vm_save()

_vm_open(juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp)
_vm_edit([=[
                                            } while (display != nullptr);
                                        });

    return true;
}
]=] [=[
                                            } while (display != nullptr);
                                        });

    setLinuxQueuedInputCheck (X11Symbols::getInstance()->xConnectionNumber (display), [this]
    {
        XWindowSystemUtilities::ScopedXLock xLock;
        return display != nullptr && X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0;
    });

    return true;
}
]=])
_vm_edit([=[
bool XWindowSystem::initialiseXDisplay()
]=] [=[
void setLinuxQueuedInputCheck (int fd, std::function<bool()> hasQueuedInput);

bool XWindowSystem::initialiseXDisplay()
]=])
_vm_save()

_vm_open(juce_opengl/native/juce_OpenGL_linux_X11.h)
_vm_edit([=[
    void swapBuffers()
    {
        XWindowSystemUtilities::ScopedXLock xLock;
        glXSwapBuffers (display, embeddedWindow);
    }
]=] [=[
    void swapBuffers()
    {
        XWindowSystemUtilities::ScopedXLock xLock;
        glXSwapBuffers (display, embeddedWindow);

        // The swap may have read the windows' events into Xlib's queue while the message
        // thread sleeps on a connection that will stay quiet: wake it to dispatch them.
        if (X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0)
            MessageManager::callAsync ([] {});
    }
]=])
_vm_save()
