/* ViseEntry: registration and unregistration of quellix.dll.
 *
 * No C library is used here: the Windows build links nothing but kernel32
 * and ole32. */
#include "qlxreg.h"
#include "qlxreg_host.h"

#include <stddef.h>

static const char kServerFileName[] = "quellix.dll";

/* Longest directory text that leaves room for the file name and its zero. */
enum { kMaxDirectoryLength = QLXREG_PATH_SIZE - (int)sizeof kServerFileName };

/* Copies the zero-terminated source to target, zero included. The caller has
 * checked that it fits. */
static void copy_text(char* target, const char* source)
{
    while ((*target++ = *source++) != '\0') {
    }
}

/* Length of the text, or -1 when it is longer than limit. Reads at most
 * limit + 1 characters. */
static int bounded_length(const char* text, int limit)
{
    int length = 0;
    while (length <= limit && text[length] != '\0') {
        ++length;
    }
    return length <= limit ? length : -1;
}

/* Loads the library at path, runs its registration function for the mode
 * inside a nested COM initialisation, and frees it. Any failure ends the
 * step quietly; what the function answers is not examined. */
static void run_server(int32_t mode, const char* path)
{
    void* library = qlx_library_load(path);
    if (library == NULL) {
        return;
    }
    QlxServerFunction* registration = qlx_library_function(
        library, mode != 0 ? "DllRegisterServer" : "DllUnregisterServer");
    if (registration != NULL) {
        int com = qlx_com_initialize();
        (void)registration();
        if (com) {
            qlx_com_uninitialize();
        }
    }
    qlx_library_free(library);
}

int32_t QLXREG_CALL ViseEntry(int32_t mode, const char* directory, int32_t unused)
{
    char text[QLXREG_PATH_SIZE]; /* the caller's directory text */
    char path[QLXREG_PATH_SIZE]; /* that text, then the file name */
    (void)unused;

    int com = qlx_com_initialize();

    /* A text with no room for the file name is refused rather than cut:
     * a cut path would name some other file. */
    int length = directory != NULL ? bounded_length(directory, kMaxDirectoryLength) : -1;
    if (length >= 0) {
        copy_text(text, directory);
        copy_text(path, text);
        copy_text(path + length, kServerFileName);
        run_server(mode, path);
    }

    if (com) {
        qlx_com_uninitialize();
    }
    return 1;
}
