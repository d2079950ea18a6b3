/*
 * Declares the request handlers for pairing and session contributors. Each handler reads from, and
 * writes through, one shared ServiceContext.
 */
#pragma once

#include "ServiceContext.h"

#include <httplib.h>

namespace corvale
{

/** Pairings, their QR codes, the accounts of a session and joining one. */
class PairingHandlers
{
public:
    // Only a reference is stored, so the context must outlive this object and every route bound to
    // its handlers.
    explicit PairingHandlers (ServiceContext& context)
        : ctx (context)
    {
    }

    void initiate (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void status (const httplib::Request& req, httplib::Response& res);
    void qrConnect (const httplib::Request& req, httplib::Response& res);
    void qrPairing (const httplib::Request& req, httplib::Response& res);
    void sessionWallets (const httplib::Request& req, httplib::Response& res);
    void aliases (const httplib::Request& req, httplib::Response& res);
    void removeContributor (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void connect (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);

private:
    // The store, options and URL helpers used by every handler.
    ServiceContext& ctx;
};

} // namespace corvale
