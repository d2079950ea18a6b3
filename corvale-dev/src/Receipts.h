#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvale
{

/** Where a receipt for one session file may be written: the open "Vantorel/Drevo" folder beside it.
    The folder is reached by opening each level without following links, so a name sent by a client
    can never lead the write anywhere else; the file name is built from the session file's stem only. */
class ReceiptFolder
{
public:
    /** Refuses (and says why) unless the session file path is absolute and clean, names a regular file
        (not a link) that exists, its folder equals projectPath and lies inside `root`. Creates
        "Vantorel/Drevo" when missing. */
    static std::optional<ReceiptFolder> open (const std::string& root, const std::string& projectPath,
                                              const std::string& sessionFilePath, std::string& reason);

    ReceiptFolder (ReceiptFolder&& other) noexcept;
    ReceiptFolder& operator= (ReceiptFolder&&) = delete;
    ReceiptFolder (const ReceiptFolder&) = delete;
    ~ReceiptFolder();

    /** Highest N among "<stem>_zint<N>_drevo.json" already in the folder, 0 when none. */
    std::int64_t highestExisting() const;

    /** Writes "<stem>_zint<N>_drevo.json" whole or not at all, never replacing a file; the name on success. */
    std::optional<std::string> write (std::int64_t number, const std::string& content, std::string& reason) const;

    static std::string receiptName (const std::string& stem, std::int64_t number);
    const std::string& stem() const { return fileStem; }

private:
    ReceiptFolder (int fd, std::string stem);

    int drevoFd = -1;
    std::string fileStem;
};

} // namespace corvale
