/*
 * Finds and writes receipt files in a "Vantorel/Drevo" folder beside a session file, checking
 * paths both as text and through open descriptors. ReceiptFolder::open validates the session path
 * and confirms that its folder resolves inside the real receipts root and holds a regular file. It
 * then opens or creates the two subfolders level by level and keeps only the final descriptor.
 * highestExisting and write both work relative to that descriptor, so later renames along the path
 * cannot redirect them. write takes its number from the caller and refuses rather than overwrite a
 * name that is already taken.
 */
#include "Receipts.h"

#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvale
{
namespace
{
// Splits on '/' and tests every segment, including the empty one before the leading slash:
// "/a/../b" and "/a/." are caught, while "/a//b" passes because its empty segment is neither "."
// nor "..".
bool hasDotSegment (const std::string& path)
{
    std::size_t start = 0;
    while (start <= path.size())
    {
        auto end = path.find ('/', start);
        if (end == std::string::npos)
            end = path.size();
        const auto part = path.substr (start, end - start);
        if (part == "." || part == "..")
            return true;
        start = end + 1;
    }
    return false;
}

std::optional<std::string> realPath (const std::string& path)
{
    char buffer[PATH_MAX];
    if (realpath (path.c_str(), buffer) == nullptr)
        return std::nullopt;
    return std::string (buffer);
}

/** Where an open descriptor really points. */
std::optional<std::string> pathOfDescriptor (int fd)
{
    char buffer[PATH_MAX];
    // The /proc link of the descriptor names the resolved folder even if the path used to open it
    // went through links. readlink does not terminate the buffer, so the string is built from the
    // length it returns.
    const auto link = "/proc/self/fd/" + std::to_string (fd);
    const auto n = readlink (link.c_str(), buffer, sizeof (buffer) - 1);
    if (n <= 0)
        return std::nullopt;
    return std::string (buffer, std::size_t (n));
}

bool isInside (const std::string& path, const std::string& root)
{
    // Root "/" contains everything. Otherwise the path must equal root or continue it with a '/',
    // so root "/srv/a" does not contain "/srv/ab".
    if (root == "/")
        return true;
    return path == root ||
           (path.size() > root.size() && path.compare (0, root.size(), root) == 0 && path[root.size()] == '/');
}

int openChildFolder (int parentFd, const char* name)
{
    // An entry that already exists is accepted here. O_NOFOLLOW then makes openat fail if that
    // entry is a symlink, and O_DIRECTORY makes it fail if the entry is not a folder.
    if (mkdirat (parentFd, name, 0755) != 0 && errno != EEXIST)
        return -1;
    return openat (parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

/** N of "<stem>_zint<N>_drevo.json", or -1. */
std::int64_t receiptNumber (const std::string& name, const std::string& stem)
{
    // Example: stem "song" and "song_zint12_drevo.json" give 12. "song_zint_drevo.json", a
    // non-digit, or more than 12 digits give -1. Leading zeros are accepted, so "007" reads as 7,
    // and twelve digits stay well inside int64.
    const std::string prefix = stem + "_zint";
    const std::string suffix = "_drevo.json";
    if (name.size() <= prefix.size() + suffix.size() || name.compare (0, prefix.size(), prefix) != 0 ||
        name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    const auto digits = name.substr (prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 12)
        return -1;
    std::int64_t value = 0;
    for (auto c : digits)
    {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}
} // namespace

ReceiptFolder::ReceiptFolder (int fd, std::string stem)
    : drevoFd (fd)
    , fileStem (std::move (stem))
{
}

ReceiptFolder::ReceiptFolder (ReceiptFolder&& other) noexcept
    : drevoFd (other.drevoFd)
    , fileStem (std::move (other.fileStem))
{
    // The moved-from object gives up the descriptor, so only one destructor closes it.
    other.drevoFd = -1;
}

ReceiptFolder::~ReceiptFolder()
{
    if (drevoFd >= 0)
        close (drevoFd);
}

std::optional<ReceiptFolder> ReceiptFolder::open (const std::string& root, const std::string& projectPath,
                                                  const std::string& sessionFilePath, std::string& reason)
{
    // The path must be absolute, at most 4096 bytes long, pass isCleanText, not end in '/', and
    // contain no "." or ".." segment.
    if (sessionFilePath.empty() || sessionFilePath.front() != '/' || sessionFilePath.size() > 4096 ||
        ! isCleanText (sessionFilePath) || sessionFilePath.back() == '/' || hasDotSegment (sessionFilePath))
    {
        reason = "the session file path is not a clean absolute path";
        return std::nullopt;
    }
    const auto slash = sessionFilePath.find_last_of ('/');
    // Example: "/p/song.ext" gives folder "/p" and name "song.ext"; "/song.ext" gives folder "/".
    const auto folder = slash == 0 ? std::string ("/") : sessionFilePath.substr (0, slash);
    const auto fileName = sessionFilePath.substr (slash + 1);

    auto expected = projectPath;
    // Trailing slashes are dropped so that "/p/" matches folder "/p", while "/" is kept as it is.
    while (expected.size() > 1 && expected.back() == '/')
        expected.pop_back();
    if (expected != folder)
    {
        reason = "projectPath is not the folder of sessionFilePath";
        return std::nullopt;
    }

    const auto dot = fileName.find_last_of ('.');
    // Only the last extension is dropped: "a.b.c" gives "a.b". A name with no dot, or with only a
    // leading one such as ".x", is kept whole.
    const auto stem = dot == std::string::npos || dot == 0 ? fileName : fileName.substr (0, dot);
    if (stem.empty() || stem == "." || stem == ".." || stem.size() > 200 || stem.find ('\\') != std::string::npos ||
        stem.find ('/') != std::string::npos)
    {
        reason = "the session file name cannot name a receipt";
        return std::nullopt;
    }

    const auto realRoot = realPath (root);
    if (! realRoot)
    {
        reason = "the receipts root does not exist";
        return std::nullopt;
    }

    const int folderFd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
    {
        reason = "the session file's folder does not exist here";
        return std::nullopt;
    }
    // Containment is judged by where the opened descriptor actually points, not by the folder
    // text, so any links in the folder path are resolved before the comparison with the real root.
    const auto where = pathOfDescriptor (folderFd);
    if (! where || ! isInside (*where, *realRoot))
    {
        close (folderFd);
        reason = "the session file's folder is outside the receipts root";
        return std::nullopt;
    }

    // Receipts go only beside a session file that is here: a regular file, reached without following a link.
    const int fileFd = openat (folderFd, fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status
    {
    };
    // O_NONBLOCK keeps the open from waiting when the name is a FIFO. fstat on the open descriptor
    // decides the type, and the file is closed at once because only its existence and type matter.
    const bool regularFile = fileFd >= 0 && fstat (fileFd, &status) == 0 && S_ISREG (status.st_mode);
    if (fileFd >= 0)
        close (fileFd);
    if (! regularFile)
    {
        close (folderFd);
        reason = "the session file does not exist here as a regular file";
        return std::nullopt;
    }

    const int vantorelFd = openChildFolder (folderFd, "Vantorel");
    // Each parent descriptor is closed as soon as the next level is open. On success only drevoFd
    // stays open, and the returned object owns it.
    close (folderFd);
    if (vantorelFd < 0)
    {
        reason = "cannot open the Vantorel folder";
        return std::nullopt;
    }
    const int drevoFd = openChildFolder (vantorelFd, "Drevo");
    close (vantorelFd);
    if (drevoFd < 0)
    {
        reason = "cannot open the Drevo folder";
        return std::nullopt;
    }
    return ReceiptFolder (drevoFd, stem);
}

std::string ReceiptFolder::receiptName (const std::string& stem, std::int64_t number)
{
    return stem + "_zint" + std::to_string (number) + "_drevo.json";
}

std::int64_t ReceiptFolder::highestExisting() const
{
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate keeps
    // drevoFd open. Any failure reads as 0, the same as an empty folder.
    const int fd = dup (drevoFd);
    if (fd < 0)
        return 0;
    DIR* dir = fdopendir (fd);
    if (dir == nullptr)
    {
        close (fd);
        return 0;
    }
    std::int64_t highest = 0;
    while (auto* entry = readdir (dir))
        highest = std::max (highest, receiptNumber (entry->d_name, fileStem));
    closedir (dir);
    return highest;
}

std::optional<std::string> ReceiptFolder::write (std::int64_t number, const std::string& content,
                                                 std::string& reason) const
{
    const auto name = receiptName (fileStem, number);
    // The temporary name starts with a dot and ends in ".tmp", so receiptNumber never counts it.
    // Its randomHex part and O_EXCL keep concurrent writers from sharing one file.
    const auto temporary = "." + name + "." + randomHex (4) + ".tmp";
    const int fd = openat (drevoFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        reason = "cannot create the receipt";
        return std::nullopt;
    }
    std::size_t written = 0;
    bool ok = true;
    // The loop continues after short writes and retries on EINTR; a zero or failed write stops it
    // with ok false.
    while (written < content.size())
    {
        const auto n = ::write (fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = false;
            break;
        }
        written += std::size_t (n);
    }
    // fsync runs before the link, so the receipt name only ever points at data already flushed.
    ok = ok && fsync (fd) == 0;
    close (fd);
    // A hard link appears whole and fails instead of replacing an existing receipt.
    if (ok && linkat (drevoFd, temporary.c_str(), drevoFd, name.c_str(), 0) != 0)
    {
        reason = errno == EEXIST ? "a receipt of that name already exists" : "cannot place the receipt";
        ok = false;
    }
    else if (! ok)
        reason = "cannot write the receipt";
    // The temporary name is removed in every case; on success the data stays reachable through the
    // receipt's hard link.
    unlinkat (drevoFd, temporary.c_str(), 0);
    return ok ? std::optional<std::string> (name) : std::nullopt;
}

} // namespace corvale
