/* qlxreg: the installer's registration plug-in.
 *
 * An installer loads this library during installation and removal and calls
 * its one export, ViseEntry, to register or unregister the program's
 * companion COM server, quellix.dll, in the installation directory.
 */
#ifndef QLXREG_H
#define QLXREG_H

#include <stdint.h>

#if defined(_WIN32) && defined(__i386__)
#define QLXREG_CALL __stdcall /* Win32 callee-cleans convention */
#else
#define QLXREG_CALL
#endif

#if defined(_WIN32)
#define QLXREG_EXPORT /* exported by name through qlxreg.def */
#else
#define QLXREG_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Registers (mode nonzero) or unregisters (mode zero) "<directory>quellix.dll"
 * by calling its DllRegisterServer or DllUnregisterServer. The directory text
 * is zero-terminated ANSI and should end in a path separator: the file name is
 * appended without one. A text that leaves no room for the file name and its
 * terminating zero in QLXREG_PATH_SIZE bytes is refused. The third argument is
 * ignored. Every failure is silent; the result is always 1.
 *
 * Runs on the caller's thread; initialises COM on it for the duration of the
 * call and leaves it as it found it. */
QLXREG_EXPORT int32_t QLXREG_CALL ViseEntry(int32_t mode, const char* directory,
                                            int32_t unused);

#ifdef __cplusplus
}
#endif

/* Size of each path buffer, terminating zero included. */
#define QLXREG_PATH_SIZE 1024

#endif
