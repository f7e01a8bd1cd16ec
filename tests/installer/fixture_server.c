/* A stand-in for quellix.dll, the companion COM server. It appends to a file
 * beside itself, "<its own path>.record", one line when it is loaded
 * ("loaded"), one when one of its registration functions runs
 * ("<name> com=<depth>", depth being the COM initialisations in force on the
 * thread then) and one when it is freed ("unloaded").
 *
 * Built once per behaviour:
 *   FIXTURE_FAILS       1: both functions answer E_FAIL, else S_OK
 *   FIXTURE_UNREGISTER  1: DllUnregisterServer is exported too */
#if !defined(_WIN32)
#define _GNU_SOURCE /* dladdr */
#endif

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include "win32_test.h"
#define FIXTURE_EXPORT __declspec(dllexport)
#define FIXTURE_CALL __stdcall
#else
#include "qlxcom.h"
#include <dlfcn.h>
#define FIXTURE_EXPORT __attribute__((visibility("default")))
#define FIXTURE_CALL
#endif

#define FIXTURE_S_OK 0L
#define FIXTURE_E_FAIL ((long)(int)0x80004005u)

static char gRecordPath[8192]; /* set when loaded */

static void Record(const char* line)
{
    FILE* file = fopen(gRecordPath, "ab");
    if (file != NULL) {
        fputs(line, file);
        fclose(file);
    }
}

static void SetRecordPath(const char* modulePath)
{
    snprintf(gRecordPath, sizeof gRecordPath, "%s.record", modulePath);
}

#if defined(_WIN32)

static int ComDepth(void)
{
    return QlxComDepth();
}

int __stdcall DllMain(void* module, unsigned long reason, void* reserved)
{
    (void)reserved;
    if (reason == 1) { /* DLL_PROCESS_ATTACH */
        char path[4096];
        unsigned long length = GetModuleFileNameA(module, path, sizeof path);
        if (length == 0 || length >= sizeof path) {
            return 0;
        }
        SetRecordPath(path);
        Record("loaded\n");
    } else if (reason == 0) { /* DLL_PROCESS_DETACH */
        Record("unloaded\n");
    }
    return 1;
}

#else

static int ComDepth(void)
{
    QlxComCounts counts;
    QlxComGetCounts(&counts);
    return counts.depth;
}

static void __attribute__((constructor)) Loaded(void)
{
    Dl_info info;
    if (dladdr((void*)&SetRecordPath, &info) != 0 && info.dli_fname != NULL) {
        SetRecordPath(info.dli_fname);
    }
    Record("loaded\n");
}

static void __attribute__((destructor)) Freed(void)
{
    Record("unloaded\n");
}

#endif

static long Ran(const char* name)
{
    char line[64];
    snprintf(line, sizeof line, "%s com=%d\n", name, ComDepth());
    Record(line);
    return FIXTURE_FAILS ? FIXTURE_E_FAIL : FIXTURE_S_OK;
}

FIXTURE_EXPORT long FIXTURE_CALL DllRegisterServer(void)
{
    return Ran("DllRegisterServer");
}

#if FIXTURE_UNREGISTER
FIXTURE_EXPORT long FIXTURE_CALL DllUnregisterServer(void)
{
    return Ran("DllUnregisterServer");
}
#endif
