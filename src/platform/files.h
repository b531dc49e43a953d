#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "util/exception.h"
#include "util/file_names.h"

// File and folder helpers that touch the disk. Names come in the Windows form the scripts and
// INI files use ("data\x.txt", "c:\shop\x.txt"); they reach the file system through NativePath
// (platform/paths.h).

class EFileError : public Exception {
 public:
  using Exception::Exception;
};
class EFCantMove : public EFileError {
 public:
  using EFileError::EFileError;
};

// File attribute bits as the scripts know them.
constexpr unsigned faReadOnly = 0x01;
constexpr unsigned faHidden = 0x02;
constexpr unsigned faSysFile = 0x04;
constexpr unsigned faDirectory = 0x10;
constexpr unsigned faArchive = 0x20;

// A relative name is taken under the program folder ("data\x.txt" -> <folder>/data/x.txt). A
// name under a folder of this system (starting with "/") is given in that form, every "\"
// turned into "/"; names with a drive or starting with "\" come back unchanged. ".." is not
// folded.
std::string ExpandToProgramFolder(const std::string& name);

// Moves an existing file to its backup name, replacing an older backup.
void BackupFile(const std::string& name);
// False when source cannot be opened; EFileError "Cannot create file %s" when dest cannot be
// created. A dest naming an existing folder receives the file under its own name. The copy
// replaces dest whole (a link at its name is replaced, not written through) and is no more
// readable than source.
bool FileCopy(const std::string& source, const std::string& dest);
// Rename, else copy and delete; EFCantMove "Cannot move file %s" for a read-only source that
// cannot be renamed.
void FileMove(const std::string& source, const std::string& dest);
long long FileSizeOf(const std::string& name);  // -1 when missing
// The permission bits of a file (0777 when there is none): what files made from it may allow.
unsigned PermissionBitsOf(const std::string& name);
bool HasAttr(const std::string& name, unsigned attr);
bool FileExists(const std::string& name);  // a file, not a folder
bool DirectoryExists(const std::string& name);
bool DeleteFile(const std::string& name);  // true when deleted
// Creates every missing folder of path; "Unable to create directory" for an empty path.
void ForceDirectories(const std::string& path);
// The whole file; EFileError "Cannot open file %s" when it cannot be read.
std::string ReadFileBytes(const std::string& name);
// Writes a temporary file in the same folder and renames it into place.
void WriteFileAtomic(const std::string& name, std::string_view bytes);

// Writes all of data to fd, going on after interruptions; false when the system refuses.
bool WriteAll(int fd, const void* data, std::size_t size);

// A folder the program writes into, opened (O_PATH) for the *at calls, its missing folders made
// when create is set. The folders it writes into may be shared: a link on the way that belongs
// to another user (neither this one nor the superuser) is followed only into a folder of that
// user's, never to another user's folder of that user's choosing. -1 with errno set
// (kOtherUsersLinkError for such a link) when it cannot be opened.
int OpenFolderSafely(const std::string& nativeFolder, bool create = false);
// No system call gives it on the way to a folder: it can only mean a refused link.
constexpr int kOtherUsersLinkError = EXDEV;

// Opens a file the program writes (a log, the directive output file) for writing with the given
// open(2) flags, refusing to follow a link planted in its place: the folders it writes into may
// be shared, and a link would carry the lines to a file of somebody else's choosing. New files
// get 0666 less the user's umask. -1 with errno set when it cannot be opened.
int OpenForWriting(const std::string& nativePath, int flags);
