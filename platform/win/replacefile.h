// Replacing a file in one step: the new content goes to a temporary file
// beside the target, is flushed to the disk and renamed over the target, so
// a reader (or a crash) sees the old file or the new one, never a part.
//
// Only a regular file or a missing name is replaced. A symbolic link is
// followed and the file it points to is replaced; the link stays. A device,
// a FIFO or a socket is refused: writing into one would not be a
// replacement, and renaming over it would destroy the node. The new file
// keeps the permission bits of the old one.
//
// From the first replacement on, SIGINT, SIGTERM and SIGHUP remove the
// temporary files that exist at that moment before the program ends (unless
// the program has its own handler for them), and SIGXFSZ is ignored, so that
// writing past the file-size limit fails with EFBIG instead of killing the
// program with the temporary left behind. Programs started through the
// shell's opener get both back at their defaults.
// Temporaries that a program which no longer runs left beside the target
// are removed at the next replacement of that target.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace cadfs {

// Begin's result for a target that is a device, a FIFO or a socket. Not an
// errno value.
inline constexpr int kNotRegularFile = -1;

// One line for the user on why a replacement failed (an errno value or
// kNotRegularFile), for example "file too large".
std::string ReplaceErrorText(int err);

// The file a name stands for once symbolic links in its last part are
// followed; the name itself when it is no link or names nothing. 0, or an
// errno value (ELOOP for a cycle).
int FollowLinks(const std::string& path, std::string& resolved);

class ReplaceFile {
public:
    ReplaceFile() = default;
    // Removes the temporary file unless Commit succeeded.
    ~ReplaceFile();
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;

    // Creates the temporary file for the target. newMode gives the
    // permissions (less the umask) when the target does not exist yet.
    // 0, or an errno value, or kNotRegularFile.
    int Begin(const std::string& target, mode_t newMode = 0666);

    // The temporary file, open for writing; the content may also be written
    // by name (TempPath) with a descriptor of one's own, closed before
    // Commit.
    int Fd() const { return fd_; }
    const std::string& TempPath() const { return temp_; }
    // The file that will be replaced (the link's target for a link).
    const std::string& Target() const { return target_; }

    // Writes all of the bytes to the temporary file. 0 or an errno value.
    int Write(const void* data, std::size_t size);

    // Flushes the temporary file, renames it over the target and makes the
    // rename durable. 0, or an errno value; on failure the target is as it
    // was and the temporary file is gone.
    int Commit();
    // Removes the temporary file; the target is left as it was.
    void Abandon();

private:
    int fd_ = -1;
    int slot_ = -1; // in the table the signal handlers clean up from
    mode_t mode_ = 0;
    std::string target_, temp_;
};

} // namespace cadfs
