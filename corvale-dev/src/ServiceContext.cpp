/*
 * Builds a session's phone connect link and judges a pairing's state from the shared options.
 */
#include "ServiceContext.h"

#include "Text.h"

namespace corvale
{

std::string ServiceContext::connectPageUrl (const std::string& code, const std::string& pairingId) const
{
    auto url = publicBase + "/connect?code=" + urlEscape (code);
    if (! pairingId.empty())
        url += "&pair=" + urlEscape (pairingId);
    return url;
}

std::string ServiceContext::pairingStatus (const Pairing& p) const
{
    // A completed pairing never expires; any other pairing expires only once its age exceeds
    // pairingLifetimeMs.
    if (p.accountId)
        return "completed";
    return nowMs() - p.createdMs > options.pairingLifetimeMs ? "expired" : "pending";
}

} // namespace corvale
