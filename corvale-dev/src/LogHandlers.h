#pragma once

#include "ServiceContext.h"

#include <httplib.h>

namespace corvale
{

/** The Zint log's addresses: key, signed checkpoint, proofs, leaves, lookups by file and receipts. */
class LogHandlers
{
public:
    explicit LogHandlers (ServiceContext& context)
        : ctx (context)
    {
    }

    void checkpoint (const httplib::Request& req, httplib::Response& res);
    void key (const httplib::Request& req, httplib::Response& res);
    void inclusion (const httplib::Request& req, httplib::Response& res);
    void consistency (const httplib::Request& req, httplib::Response& res);
    void leaf (const httplib::Request& req, httplib::Response& res);
    void lookup (const httplib::Request& req, httplib::Response& res);
    void receipt (const httplib::Request& req, httplib::Response& res);

private:
    ServiceContext& ctx;
};

} // namespace corvale
