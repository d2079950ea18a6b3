#pragma once

#include "CorvaleServer.h"
#include "Store.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace corvale::testing
{

/** How much longer than on an idle machine a wait may take before it fails: VANTOREL_TEST_TIME_SCALE (a
    positive number), 4 when unset, the same factor as the plug-in's tests. */
double timeScale();
int scaledMs (int milliseconds);
double scaledSeconds (double seconds);

/** A fresh folder under the system's temporary folder, removed again at the end. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};

/** A whole server on a free port of 127.0.0.1, with a database of its own. */
class ServerFixture : public ::testing::Test
{
protected:
    /** Tests that need other limits or receipts change these before startServer(). */
    ServerOptions options;

    void SetUp() override;
    void TearDown() override;

    void startServer();
    httplib::Client client() const;

    /** The answer parsed as JSON; a parse failure fails the test. */
    static nlohmann::json body (const httplib::Result& result);

    httplib::Result postJson (const std::string& path, const std::string& json) const;
    httplib::Result get (const std::string& path) const;

    /** Sends `request` as it stands on a new connection and returns everything read back. */
    std::string raw (const std::string& request) const;

    /** Creates a pairing and completes it with a new account; returns the account id. */
    std::string joinNewAccount (const std::string& sessionCode, const std::string& alias);
    std::string newPairing (const std::string& sessionCode);

    TempFolder data;
    std::unique_ptr<CorvaleServer> server;
};

/** A Zint of /p/Song.als in session ABC234, made on Linux with no accounts and no file; each test sets what it
    is about on top. */
ZintRecord songZint();

} // namespace corvale::testing
