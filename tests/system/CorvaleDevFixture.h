#pragma once

#include "core/Workers.h"
#include "support/JucePrinters.h"
#include "support/TestHelpers.h"

#include "CorvaleServer.h"
#include "Store.h"

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <memory>

namespace vantorel::test
{

/** The development service itself, in this process on a free port of 127.0.0.1, with a database of
    its own and receipts allowed below `sessions`. VANTOREL_SERVICE_URL points at it. */
class CorvaleDevTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        corvale::ServerOptions options;
        options.dataDir = data.dir().getFullPathName().toStdString();
        options.writeReceipts = true;
        options.receiptsRoot = sessions.dir().getFullPathName().toStdString();
        server = std::make_unique<corvale::CorvaleServer> (options);
        server->start ("127.0.0.1", 0);
        serviceUrl = std::make_unique<ScopedEnv> ("VANTOREL_SERVICE_URL", baseUrl());
    }

    void TearDown() override
    {
        EXPECT_TRUE (waitForWorkers (scaled (10000)));
        server->stop();
        serviceUrl.reset();
    }

public:
    juce::String baseUrl() const { return juce::String (server->baseUrl()); }
    corvale::Store& store() { return server->store(); }

    /** The exact bytes the service keeps under a hash (uploads and received manifests). */
    juce::MemoryBlock storedBytes (const juce::String& sha256) const
    {
        juce::MemoryBlock bytes;
        data.file ("blobs").getChildFile (sha256).loadFileAsData (bytes);
        return bytes;
    }

    static juce::String sha256Hex (const juce::MemoryBlock& bytes)
    {
        return juce::SHA256 (bytes.getData(), bytes.getSize()).toHexString();
    }

    /** Joins a new account to a session the way the phone page does, without a pairing. */
    corvale::Account joinAccount (const std::string& code, const std::string& alias, const std::string& displayName,
                                  std::vector<std::string> roles = {})
    {
        corvale::Store::ConnectRequest request;
        request.sessionCode = code;
        request.newAlias = alias;
        request.newDisplayName = displayName;
        if (! roles.empty())
            request.contributorRoles = std::move (roles);
        request.nowMs = juce::Time::currentTimeMillis();
        request.pairingLifetimeMs = 60000;
        store().ensureSession (code, request.nowMs);
        const auto result = store().connect (request);
        EXPECT_EQ (result.outcome, corvale::Store::ConnectOutcome::connected);
        return result.account;
    }

protected:
    TempDir home; // the plug-in's account store starts empty in every test
    ScopedEnv homeEnv{ "HOME", home.dir().getFullPathName() };
    TempDir data;
    TempDir sessions;
    std::unique_ptr<corvale::CorvaleServer> server;
    std::unique_ptr<ScopedEnv> serviceUrl;
};

} // namespace vantorel::test
