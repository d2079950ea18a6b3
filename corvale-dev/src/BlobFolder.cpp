/*
 * Keeps files under "blobs" in the data folder, each named by a SHA-256 given by the caller, and
 * stages every write in "tmp" beside it. `keep` writes a whole byte string to a temporary path,
 * forces it to disk and hands it to `settle`, which renames it into place or drops it when that
 * name already exists. Callers that stream an upload themselves take a `temporaryPath`, close it
 * with `syncAndClose` and then call `settle`. The constructor empties "tmp", so it must run before
 * any upload is written there. `sessionHashOf` reads a kept file back in 1 MiB chunks.
 */
#include "BlobFolder.h"

#include "Codec.h"
#include "Crypto.h"
#include "Text.h"

#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace corvale
{
namespace fs = std::filesystem;

// `create_directories` throws when a folder cannot be made. Left-overs are removed one by one with
// errors ignored, and `fs::remove` fails rather than recursing on a non-empty subfolder.
BlobFolder::BlobFolder (const fs::path& dataDir)
    : blobDir (dataDir / "blobs")
    , tmpDir (dataDir / "tmp")
{
    fs::create_directories (blobDir);
    fs::create_directories (tmpDir);
    for (const auto& entry : fs::directory_iterator (tmpDir))
    {
        std::error_code ec;
        fs::remove (entry.path(), ec);
    }
}

fs::path BlobFolder::temporaryPath() const
{
    // Twelve random hex digits keep concurrent uploads from sharing a temporary name.
    return tmpDir / ("part-" + randomHex (12));
}

bool BlobFolder::syncAndClose (std::FILE* f)
{
    // The flush and fsync put the bytes on disk before any rename can publish them. `fclose` runs
    // even when they fail, and the result is false if any of the three steps failed.
    bool ok = std::fflush (f) == 0 && fsync (fileno (f)) == 0;
    ok = std::fclose (f) == 0 && ok;
    return ok;
}

void BlobFolder::settle (const fs::path& temporary, const std::string& sha256) const
{
    std::error_code ec;
    // Both folders sit in the same data folder, so the rename is a move within one file system
    // rather than a copy. When the content name exists already, the new copy is redundant and is
    // deleted.
    if (fs::exists (pathOf (sha256), ec))
        fs::remove (temporary, ec);
    else
    {
        fs::rename (temporary, pathOf (sha256), ec);
        if (ec)
        {
            fs::remove (temporary, ec);
            throw std::runtime_error ("cannot store a file");
        }
    }
}

void BlobFolder::keep (const std::string& sha256, std::string_view bytes) const
{
    std::error_code ec;
    // Content that is already kept is not written again.
    if (fs::exists (pathOf (sha256), ec))
        return;
    const auto temporary = temporaryPath();
    std::FILE* f = std::fopen (temporary.c_str(), "wb");
    if (f == nullptr)
        throw std::runtime_error ("cannot store a file");
    const bool written = std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed before the write result is checked, so a failed write does not leave it
    // open.
    if (! syncAndClose (f) || ! written)
    {
        fs::remove (temporary, ec);
        throw std::runtime_error ("cannot store a file");
    }
    settle (temporary, sha256);
}

std::optional<std::string> BlobFolder::sessionHashOf (const std::string& sha256) const
{
    std::FILE* f = std::fopen (pathOf (sha256).c_str(), "rb");
    if (f == nullptr)
        return std::nullopt;
    SessionHash hash;
    // The file is hashed in 1 MiB chunks, so a large file is never held in memory whole.
    std::vector<char> buffer (std::size_t (1) << 20);
    std::size_t n;
    while ((n = std::fread (buffer.data(), 1, buffer.size(), f)) > 0)
        hash.update (buffer.data(), n);
    // A read error gives nothing rather than a hash of part of the file.
    const bool failed = std::ferror (f) != 0;
    std::fclose (f);
    if (failed)
        return std::nullopt;
    return hash.finishHex();
}

} // namespace corvale
