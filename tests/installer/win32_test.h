/* The Windows functions the Windows test programs use, declared here, and the
 * COM depth probe they share. */
#ifndef QLXREG_WIN32_TEST_H
#define QLXREG_WIN32_TEST_H

#define QLX_WINAPI __stdcall
#define QLX_IMPORT __declspec(dllimport)

QLX_IMPORT void* QLX_WINAPI LoadLibraryA(const char* fileName);
QLX_IMPORT void* QLX_WINAPI GetProcAddress(void* module, const char* procName);
QLX_IMPORT unsigned long QLX_WINAPI GetModuleFileNameA(void* module, char* fileName,
                                                      unsigned long size);
QLX_IMPORT int QLX_WINAPI CreateDirectoryA(const char* pathName, void* security);
QLX_IMPORT int QLX_WINAPI CopyFileA(const char* existing, const char* target, int failIfExists);
QLX_IMPORT int QLX_WINAPI DeleteFileA(const char* fileName);
QLX_IMPORT long QLX_WINAPI CoInitialize(void* reserved);
QLX_IMPORT void QLX_WINAPI CoUninitialize(void);

enum { QLX_S_OK = 0, QLX_S_FALSE = 1 };

/* How many CoInitialize calls on this thread are not yet undone, found
 * without changing it. COM only tells, by CoInitialize answering S_OK or
 * S_FALSE, whether a thread is initialised at all; so for n = 1, 2, ... undo
 * n - 1 initialisations, ask, and restore. Up to 8. */
static int QlxComDepth(void)
{
    for (int n = 1; n <= 8; ++n) {
        /* Known here: depth >= n - 1. */
        for (int i = 0; i < n - 1; ++i) {
            CoUninitialize();
        }
        long answer = CoInitialize(0);
        /* Now depth - n + 2 when depth >= n, else 1 (depth was n - 1). */
        if (n == 1) {
            CoUninitialize();
        } else {
            for (int i = 0; i < n - 2; ++i) {
                (void)CoInitialize(0);
            }
        }
        if (answer == QLX_S_OK) {
            return n - 1;
        }
    }
    return 8;
}

#endif
