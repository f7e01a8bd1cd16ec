/* qlxcom: the part of the COM library that qlxreg uses, for systems that
 * have no COM.
 *
 * It does what COM does for CoInitialize and CoUninitialize and nothing else:
 * keep, per thread, the count of initialisations not yet undone. The counts
 * are readable so that the balance of the calls can be checked from outside,
 * as a COM server sees its apartment on Windows. Every operation applies to
 * the calling thread only. */
#ifndef QLXCOM_H
#define QLXCOM_H

#include <stdint.h>

#define QLXCOM_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QLXCOM_S_OK = 0,    /* the thread was not initialised before */
    QLXCOM_S_FALSE = 1  /* it already was; still to be uninitialised */
};

/* CoInitialize: reserved must be NULL. */
QLXCOM_EXPORT int32_t QlxCoInitialize(void* reserved);
/* CoUninitialize: undoes one initialisation; without one it does nothing. */
QLXCOM_EXPORT void QlxCoUninitialize(void);

typedef struct QlxComCounts {
    int32_t depth;             /* initialisations not yet undone */
    int32_t initializeCalls;   /* QlxCoInitialize calls so far */
    int32_t uninitializeCalls; /* QlxCoUninitialize calls so far */
} QlxComCounts;

QLXCOM_EXPORT void QlxComGetCounts(QlxComCounts* counts);

#ifdef __cplusplus
}
#endif

#endif
