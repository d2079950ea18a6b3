#pragma once

#include "Pages.h"
#include "ServiceContext.h"

#include <httplib.h>

namespace corvale
{

/** The pages people open in a browser: the catalog, the phone page, "Verify a file", and their scripts. */
class PageHandlers
{
public:
    explicit PageHandlers (ServiceContext& context)
        : ctx (context)
    {
    }

    void catalog (const httplib::Request& req, httplib::Response& res);
    void connectPage (const httplib::Request& req, httplib::Response& res);
    void verify (const httplib::Request& req, httplib::Response& res);
    void verifyJs (const httplib::Request& req, httplib::Response& res);
    void connectJs (const httplib::Request& req, httplib::Response& res);

private:
    LogView logView();

    ServiceContext& ctx;
};

} // namespace corvale
