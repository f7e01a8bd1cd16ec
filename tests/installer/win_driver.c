/* Runs the cases of cases.h against a Windows build of qlxreg (under Wine in
 * the tests):
 *
 *   qlxreg_driver <qlxreg.dll> <fixture directory> <work directory>
 *
 * The fixture directory holds the servers as fixture_full.dll,
 * fixture_failing.dll and fixture_register_only.dll. The thread keeps one COM
 * initialisation of its own throughout, so that an uninitialisation too many
 * shows as well as one too few. Prints one line per case; exits 1 if any
 * failed. */
#include "cases.h"
#include "win32_test.h"

#include <stdio.h>
#include <string.h>

/* The calling convention must match the DLL's: in 32-bit code a __stdcall function removes its own
   arguments from the stack. */
typedef long(QLX_WINAPI* ViseEntryFunction)(long mode, const char* directory, long unused);

enum {
    kPathCapacity = 4096,
    kMaxPath = 260 /* MAX_PATH, the ANSI file functions' limit */
};

/* Works in place. The code below splits and joins paths at backslashes only, so the arguments are
   converted before use. */
static void ToBackslashes(char* path)
{
    for (; *path != '\0'; ++path) {
        if (*path == '/') {
            *path = '\\';
        }
    }
}

static const char* ServerFile(enum QlxServer server)
{
    switch (server) {
    case QLX_FULL_SERVER: return "fixture_full.dll";
    case QLX_FAILING_SERVER: return "fixture_failing.dll";
    case QLX_REGISTER_ONLY_SERVER: return "fixture_register_only.dll";
    case QLX_NO_SERVER: break;
    }
    return NULL;
}

/* Creates every directory along path, which ends in a separator. */
static void MakeDirectories(char* path)
{
    /* The path must be absolute with a drive letter. It is cut at each separator in turn and then
       restored: "C:\a\b\" creates "C:\a", then "C:\a\b". Failures are ignored because a directory
       that already exists also counts as one. */
    for (char* p = path + 3; *p != '\0'; ++p) { /* after "X:\" */
        if (*p == '\\') {
            *p = '\0';
            (void)CreateDirectoryA(path, NULL);
            *p = '\\';
        }
    }
}

/* A missing file gives an empty text, which is what a case without a loaded server expects. Longer
   contents are cut to capacity - 1. */
static void ReadRecord(const char* path, char* text, size_t capacity)
{
    size_t length = 0;
    FILE* file = fopen(path, "rb");
    if (file != NULL) {
        length = fread(text, 1, capacity - 1, file);
        fclose(file);
    }
    text[length] = '\0';
}

/* The values index the count array in main, so a new outcome needs a larger array there. */
enum Outcome { kFailed, kPassed, kSkipped };

/* Runs one case. */
static enum Outcome RunCase(ViseEntryFunction viseEntry, const struct QlxCase* c,
                            const char* fixtures, const char* work)
{
    /* Static to keep these large buffers off the stack; each run overwrites them, so RunCase must
       not be nested. */
    static char caseDir[kPathCapacity], dir[kPathCapacity], text[kPathCapacity];
    static char server[kPathCapacity + 16], record[kPathCapacity + 32], source[kPathCapacity];
    char expected[256], seen[256];

    snprintf(caseDir, sizeof caseDir, "%s\\%s", work, c->name);
    /* sizeof includes the closing zero, so a textLength of 1012 gives 1012 + 12 = 1024, over the
       limit of 260. Over-long cases that expect no load still run, as they need no library to
       open. */
    if (c->loaded && c->textLength + (int)sizeof "quellix.dll" > kMaxPath) {
        printf("[skip] %s: LoadLibraryA takes no path over %d characters\n", c->name,
               kMaxPath - 1);
        return kSkipped;
    }
    if (!QlxCaseDirectory(c, caseDir, '\\', dir, sizeof dir)) {
        printf("[FAIL] %s: the case directory cannot be made that long\n", c->name);
        return kFailed;
    }
    MakeDirectories(dir);
    strcpy(text, dir);
    /* The server path is built from the text without its separator, so runOn gives
       "...\Casequellix.dll" and otherwise "...\Case\quellix.dll". The separator returns afterwards
       for the cases that pass it. */
    text[strlen(text) - 1] = '\0'; /* without the final separator */
    snprintf(server, sizeof server, "%s%squellix.dll", text, c->runOn ? "" : "\\");
    if (c->separator) {
        strcpy(text, dir);
    }
    snprintf(record, sizeof record, "%s.record", server);
    (void)DeleteFileA(server);
    (void)DeleteFileA(record);
    if (c->server != QLX_NO_SERVER) {
        snprintf(source, sizeof source, "%s\\%s", fixtures, ServerFile(c->server));
        /* When the case expects no load, a failed copy is only noted: its expected record is empty
           with or without the server. */
        if (!CopyFileA(source, server, 0)) {
            if (c->loaded) {
                printf("[FAIL] %s: cannot place %s\n", c->name, server);
                return kFailed;
            }
            printf("[note] %s: server not placed (path over MAX_PATH)\n", c->name);
        }
    }

    /* The probe leaves the depth as it was. With main's own initialisation it should be 1, so a
       server function that runs must record com=3. */
    int depthBefore = QlxComDepth();
    long result = viseEntry(c->mode, text, 0);
    int depthAfter = QlxComDepth();
    QlxExpectedRecord(c, depthBefore, expected, sizeof expected);
    ReadRecord(record, seen, sizeof seen);

    /* The three checks are independent, so one run reports every mismatch of the case. */
    int passed = 1;
    if (result != 1) {
        printf("[FAIL] %s: ViseEntry answered %ld\n", c->name, result);
        passed = 0;
    }
    if (depthAfter != depthBefore) {
        printf("[FAIL] %s: COM depth %d before, %d after\n", c->name, depthBefore, depthAfter);
        passed = 0;
    }
    if (strcmp(seen, expected) != 0) {
        printf("[FAIL] %s: server record \"%s\", expected \"%s\"\n", c->name, seen, expected);
        passed = 0;
    }
    if (passed) {
        printf("[ ok ] %s\n", c->name);
    }
    return passed ? kPassed : kFailed;
}

int main(int argc, char** argv)
{
    /* Unbuffered, so that the lines already printed survive if the DLL crashes the process. */
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc != 4) {
        printf("usage: qlxreg_driver <qlxreg.dll> <fixture directory> <work directory>\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        ToBackslashes(argv[i]);
    }
    void* plugin = LoadLibraryA(argv[1]);
    ViseEntryFunction viseEntry =
        plugin != NULL ? (ViseEntryFunction)GetProcAddress(plugin, "ViseEntry") : NULL;
    if (viseEntry == NULL) {
        printf("[FAIL] cannot load ViseEntry from %s\n", argv[1]);
        return 1;
    }
    static char work[kPathCapacity];
    /* MakeDirectories needs a final separator to create the last directory; it is then dropped
       because RunCase adds its own before the case name. */
    snprintf(work, sizeof work, "%s\\", argv[3]);
    MakeDirectories(work);
    work[strlen(work) - 1] = '\0';

    (void)CoInitialize(NULL); /* the thread's own initialisation */
    int count[3] = {0, 0, 0};
    for (int i = 0; i < kQlxCaseCount; ++i) {
        ++count[RunCase(viseEntry, &kQlxCases[i], argv[2], work)];
    }
    CoUninitialize();

    printf("%d passed, %d failed, %d skipped\n", count[kPassed], count[kFailed],
           count[kSkipped]);
    /* Skipped cases do not fail the run. */
    return count[kFailed] != 0;
}
