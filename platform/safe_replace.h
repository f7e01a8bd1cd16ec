#pragma once
// Writing a file for the user without risking the one it replaces: the new
// content goes to a temporary file created exclusively (mode 0600, a name
// nobody else can take) in the destination's own folder, and only a complete
// file is renamed over the destination, which is atomic on one file system.
//
// Thread safety: every function may be called from any thread.

#include <string>

namespace quellix {

struct TempFile {
  int fd = -1;        // open read-write; the caller owns it
  std::string path;
};

// Where a file written to `destination` really goes: the target of a
// symbolic link (so the link is kept), else `destination` itself.
std::string resolveDestination(const std::string& destination);

// Whether `destination` may be replaced: 0 when it does not exist or is a
// writable file, EISDIR for a folder, EACCES for a read-only file (whatever
// the caller's privileges: a file nobody may write is not overwritten).
int checkReplaceable(const std::string& destination);

// Creates a temporary file beside `destination`. Returns 0 or an errno value.
int createTempBeside(const std::string& destination, TempFile* temp);

// Gives the temporary file the permissions the destination has (or those a
// new file would get) and renames it over the destination. When it replaces
// an existing file, its data reaches the disk first, so a crash cannot leave
// neither version. Returns 0 or an errno value; on failure the destination is
// as it was and the temporary file still exists.
int replaceWithTemp(const std::string& tempPath, const std::string& destination);

// Whether replaceWithTemp onto `destination` would replace an existing file,
// and so sync the temporary file's data first: a writer can start the
// disk's writing early (BufferedFile::writeBehind).
bool replacesExistingFile(const std::string& destination);

// Copies `source` onto `destination` through a temporary file beside it:
// every byte is read and written back checked, and the destination is
// replaced only by a complete copy. Returns 0 or an errno value; on failure
// the destination is as it was.
int copyReplacing(const std::string& source, const std::string& destination);

// Removes a temporary file that is no longer wanted.
void discardTemp(const std::string& tempPath);

// The folder part of a path ("." when there is none).
std::string folderOf(const std::string& path);

// Why writing or creating a file failed, for the user: what a full disk, a
// used-up quota, a file size limit or a read-only disk mean, with the
// system's text after it ("the disk is full (No space left on device)"), or
// the system's text alone for other errno values.
std::string writeErrorText(int error);

}  // namespace quellix
