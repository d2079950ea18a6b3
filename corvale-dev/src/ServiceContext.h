#pragma once

#include "BlobFolder.h"
#include "CorvaleServer.h"
#include "LogService.h"
#include "Store.h"

#include <string>

namespace corvale
{

/** What every group of handlers shares: the options, the records, the log, the kept files and the address
    phones reach. */
struct ServiceContext
{
    const ServerOptions& options;
    Store& store;
    LogService& log;
    BlobFolder& blobs;
    std::string publicBase;

    /** The phone page of a session, and of one pairing when `pairingId` is not empty. */
    std::string connectPageUrl (const std::string& code, const std::string& pairingId) const;
    /** "pending", "completed" or "expired". */
    std::string pairingStatus (const Pairing& pairing) const;
};

} // namespace corvale
