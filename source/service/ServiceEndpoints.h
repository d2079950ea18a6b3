#pragma once

#include "service/ServiceRequest.h"

namespace vantorel
{

/** Builders for every Corvale request. Each takes the service base URL (see ServiceSettings.h) and returns
    the request value; values placed into a path or query are escaped so that they cannot change it. */
namespace endpoints
{
ServiceRequest uploadSessionFile (const juce::String& baseUrl, juce::MemoryBlock fileBytes,
                                  const juce::String& fileName);
ServiceRequest notarize (const juce::String& baseUrl, const juce::String& manifestJson);
ServiceRequest pairInitiate (const juce::String& baseUrl, const juce::String& deviceName,
                             const juce::String& sessionCode, int timeoutMs);
ServiceRequest pairStatus (const juce::String& baseUrl, const juce::String& pairingId);
ServiceRequest sessionQrImage (const juce::String& baseUrl, const juce::String& sessionCode,
                               const juce::String& pairingId);
/** The "qrCodeUrl" of a pairing answer, fetched whole; an invalid request unless it is http or https. */
ServiceRequest qrCodeImage (const juce::String& qrCodeUrl);
ServiceRequest sessionContributors (const juce::String& baseUrl, const juce::String& sessionCode);
ServiceRequest accountNames (const juce::String& baseUrl, const juce::StringArray& accountIds);
ServiceRequest removeContributor (const juce::String& baseUrl, const juce::String& removedAccountId,
                                  const juce::String& sessionCode);

constexpr int pairInitiateTimeoutMs = 10000;
constexpr int sessionQrInitiateTimeoutMs = 5000;
} // namespace endpoints

} // namespace vantorel
