#pragma once

#include "ServiceContext.h"

#include <httplib.h>

namespace corvale
{

/** Uploads of session files and the Zints themselves (/api/notarize), with receipts beside the session file. */
class NotarizeHandlers
{
public:
    explicit NotarizeHandlers (ServiceContext& context)
        : ctx (context)
    {
    }

    void upload (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void notarize (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);

private:
    ServiceContext& ctx;
};

} // namespace corvale
