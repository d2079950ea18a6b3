#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvale
{

/** The files the service keeps, each named by the SHA-256 of its bytes, and the temporary files uploads are
    written to first. */
class BlobFolder
{
public:
    /** Creates "blobs" and "tmp" in `dataDir` and drops left-overs of uploads that were cut off. */
    explicit BlobFolder (const std::filesystem::path& dataDir);

    std::filesystem::path pathOf (const std::string& sha256) const { return blobDir / sha256; }
    std::filesystem::path temporaryPath() const;

    /** Moves a finished temporary file to its content name (or drops it when that content is kept already). */
    void settle (const std::filesystem::path& temporary, const std::string& sha256) const;
    /** Keeps `bytes` under their SHA-256 `sha256` unless they are kept already. */
    void keep (const std::string& sha256, std::string_view bytes) const;
    /** The session hash of a kept file; nothing when it cannot be read. */
    std::optional<std::string> sessionHashOf (const std::string& sha256) const;

    static bool syncAndClose (std::FILE* f);

private:
    std::filesystem::path blobDir, tmpDir;
};

} // namespace corvale
