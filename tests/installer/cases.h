/* The cases run against every build of qlxreg, on Linux by the GoogleTest
 * suite and on Windows by the Wine driver: what lies on disk, what ViseEntry
 * is given, and what the companion library must have seen.
 *
 * Plain C, so that both can include it. */
#ifndef QLXREG_TEST_CASES_H
#define QLXREG_TEST_CASES_H

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* The quellix.dll placed for a case (fixture_server.c, one build each). */
enum QlxServer {
    QLX_NO_SERVER,           /* none */
    QLX_FULL_SERVER,         /* both exports, answering S_OK */
    QLX_FAILING_SERVER,      /* both exports, answering E_FAIL */
    QLX_REGISTER_ONLY_SERVER /* DllRegisterServer only */
};

struct QlxCase {
    const char* name;
    int mode;              /* ViseEntry's first argument */
    enum QlxServer server; /* what is placed */
    int separator;         /* the directory text ends in a separator */
    int runOn;             /* the server sits beside the directory instead of in
                              it, at "<directory without its final separator>
                              quellix.dll": where a text without separator leads,
                              and where a too long text cut to fit would lead */
    int textLength;        /* 0: the case's own directory; otherwise the directory
                              is nested deeper until its text (separator included)
                              has this length */
    const char* ran;       /* the export that must run, or NULL */
    int loaded;            /* the server must have been loaded, then freed */
};

/* 1012 characters leave exactly room for "quellix.dll" and the zero in the
 * 1024-byte path buffer. */
static const struct QlxCase kQlxCases[] = {
    {"Register", 1, QLX_FULL_SERVER, 1, 0, 0, "DllRegisterServer", 1},
    {"Unregister", 0, QLX_FULL_SERVER, 1, 0, 0, "DllUnregisterServer", 1},
    {"AnyNonzeroModeRegisters", -7, QLX_FULL_SERVER, 1, 0, 0, "DllRegisterServer", 1},
    {"RegisterWithFailingServer", 1, QLX_FAILING_SERVER, 1, 0, 0, "DllRegisterServer", 1},
    {"UnregisterWithoutUnregisterExport", 0, QLX_REGISTER_ONLY_SERVER, 1, 0, 0, NULL, 1},
    {"RegisterWithoutUnregisterExport", 1, QLX_REGISTER_ONLY_SERVER, 1, 0, 0, "DllRegisterServer", 1},
    {"NoLibrary", 1, QLX_NO_SERVER, 1, 0, 0, NULL, 0},
    {"NoTrailingSeparatorMissesTheLibrary", 1, QLX_FULL_SERVER, 0, 0, 0, NULL, 0},
    {"NoTrailingSeparatorRunsTheNameOn", 1, QLX_FULL_SERVER, 0, 1, 0, "DllRegisterServer", 1},
    {"LongestDirectoryThatFits", 1, QLX_FULL_SERVER, 1, 0, 1012, "DllRegisterServer", 1},
    {"DirectoryOneCharacterTooLong", 1, QLX_FULL_SERVER, 1, 0, 1013, NULL, 0},
    {"DirectoryOneCharacterTooLongIsNotCut", 1, QLX_FULL_SERVER, 1, 1, 1013, NULL, 0},
    {"DirectoryFarTooLong", 1, QLX_FULL_SERVER, 1, 0, 3000, NULL, 0},
};

enum { kQlxCaseCount = sizeof kQlxCases / sizeof kQlxCases[0] };

/* The directory of a case, ending in sep: caseDir, then for a textLength
 * subdirectories of up to 200 characters until the text has that length.
 * Returns 0 when it does not fit in capacity or cannot reach the length. */
static int QlxCaseDirectory(const struct QlxCase* c, const char* caseDir, char sep,
                            char* dir, size_t capacity)
{
    size_t length = strlen(caseDir);
    size_t target = c->textLength > 0 ? (size_t)c->textLength : length + 1;
    if (target < length + 1 || target == length + 2 || target >= capacity) {
        return 0;
    }
    memcpy(dir, caseDir, length);
    dir[length++] = sep;
    while (length < target) {
        size_t rest = target - length;
        size_t name = rest > 202 ? 200 : rest - 1; /* never leave one character */
        memset(dir + length, 'd', name);
        length += name;
        dir[length++] = sep;
    }
    dir[length] = '\0';
    return 1;
}

/* What the server's record must read afterwards, given the COM depth the
 * thread had before the call (fixture_server.c writes it). */
static void QlxExpectedRecord(const struct QlxCase* c, int depthBefore, char* out,
                              size_t capacity)
{
    out[0] = '\0';
    if (!c->loaded) {
        return;
    }
    if (c->ran != NULL) {
        /* The outer and the nested initialisation are both in force. */
        snprintf(out, capacity, "loaded\n%s com=%d\nunloaded\n", c->ran, depthBefore + 2);
    } else {
        snprintf(out, capacity, "loaded\nunloaded\n");
    }
}

#endif
