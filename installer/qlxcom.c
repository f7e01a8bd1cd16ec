/*
 * Keeps the calling thread's balance of initialisations in thread-local counters, so no locking is
 * needed.
 */
#include "qlxcom.h"

#include <stddef.h>

static _Thread_local QlxComCounts tCounts; /* the calling thread's counts */

int32_t QlxCoInitialize(void* reserved)
{
    (void)reserved;
    ++tCounts.initializeCalls;
    return tCounts.depth++ == 0 ? QLXCOM_S_OK : QLXCOM_S_FALSE;
}

void QlxCoUninitialize(void)
{
    ++tCounts.uninitializeCalls;
    /* An unmatched call is counted, but depth stays at 0. */
    if (tCounts.depth > 0) {
        --tCounts.depth;
    }
}

void QlxComGetCounts(QlxComCounts* counts)
{
    *counts = tCounts;
}
