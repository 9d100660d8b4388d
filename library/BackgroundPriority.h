#pragma once

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Work the user is not waiting on (reading a library's files) runs below the message and
// audio threads, so that with every core busy the window still gets the CPU the moment it
// wants it. Linux gives each thread its own nice value.
inline void lowerThisThreadsPriority()
{
    ::setpriority(PRIO_PROCESS, (id_t) ::syscall(SYS_gettid), 10);
}
