#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvale
{

struct Account
{
    std::string id, alias, displayName;
    std::int64_t createdMs = 0;
};

struct Member
{
    std::string accountId, alias, displayName, role;
    std::vector<std::string> contributorRoles;
    std::int64_t joinedMs = 0;
};

struct Session
{
    std::string code;
    std::int64_t createdMs = 0;
    std::int64_t order = 0; // rises with each new session; marks a place in the paged list
};

struct Pairing
{
    std::string id, sessionCode, deviceName;
    std::int64_t createdMs = 0;
    std::optional<std::string> accountId; // set once completed
    std::int64_t completedMs = 0;
};

/** One Zint as the service keeps it. */
struct ZintRecord
{
    std::int64_t id = 0;
    std::string fingerprint, manifestId, manifestHash;
    std::optional<std::string> sessionCode;
    std::string projectName, projectPath, sessionFilePath, sessionFileName, osName;
    std::string accountId;
    std::string accountsJson; // accountIds, primaryAccounts, ownerAccounts, contributorRoles as sent
    std::optional<std::string> fileSha256;
    std::int64_t fileSize = 0;
    std::string fileSource; // "upload", "embedded" or "none"
    bool hashVerified = false;
    std::int64_t zintNumber = 0; // 1 for the first Zint of this session file path
    std::int64_t receivedMs = 0;
    std::optional<std::string> receiptName;
    /** The contributors with their roles as the Zint's leaf records them (JSON); none for Zints made before
        the service kept them beside the row. */
    std::optional<std::string> contributorsJson;
    std::int64_t logIndex = -1; // the Zint's leaf in the log, once it has one
};

} // namespace corvale
