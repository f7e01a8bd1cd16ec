/* The host on Windows: ole32's COM library and kernel32's loader. The few
 * declarations needed are written out here; no C library is linked. */
#include "qlxreg_host.h"

#include <stddef.h>

#define QLX_WINAPI __stdcall
#define QLX_IMPORT __declspec(dllimport)

typedef void* QlxModule;            /* HMODULE */
typedef long(QLX_WINAPI* QlxProc)(void); /* FARPROC */

QLX_IMPORT QlxModule QLX_WINAPI LoadLibraryA(const char* fileName);
QLX_IMPORT QlxProc QLX_WINAPI GetProcAddress(QlxModule module, const char* procName);
QLX_IMPORT int QLX_WINAPI FreeLibrary(QlxModule module);
QLX_IMPORT long QLX_WINAPI CoInitialize(void* reserved);
QLX_IMPORT void QLX_WINAPI CoUninitialize(void);

/* The loader's entry point, in place of the C library's: nothing to set up. */
int QLX_WINAPI DllMainCRTStartup(void* instance, unsigned long reason, void* reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;
}

int qlx_com_initialize(void)
{
    /* S_OK and S_FALSE both are initialisations to undo; a failure (the
     * thread is in another apartment model) is not. */
    return CoInitialize(NULL) >= 0;
}

void qlx_com_uninitialize(void)
{
    CoUninitialize();
}

void* qlx_library_load(const char* path)
{
    return LoadLibraryA(path);
}

QlxServerFunction* qlx_library_function(void* library, const char* name)
{
    return (QlxServerFunction*)GetProcAddress(library, name);
}

void qlx_library_free(void* library)
{
    (void)FreeLibrary(library);
}
