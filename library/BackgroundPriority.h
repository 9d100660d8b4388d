#pragma once

#include <pthread.h>
#include <sched.h>

// Reading a library's files is work the user waits on, but not from moment to moment. It ran
// at nice 10, and with other programs keeping the cores busy it got a tenth of its share and
// crawled. It now runs at the process's own priority as batch work: its share of the CPU is
// whole, yet a batch thread does not preempt on waking, and the scheduler treats it as the
// CPU-bound work it is, so the message and audio threads, which sleep and wake, are run ahead
// of it when they wake. Each such thread is named (at most 15 bytes), so that top -H and the
// measuring script tell the readers from the rest.
inline void markThisThreadAsBatchWork(const char* name)
{
    sched_param none {};
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &none);
    ::pthread_setname_np(::pthread_self(), name);
}
