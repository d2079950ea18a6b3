#pragma once

#include "FrontDoor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corvale
{

class LogService;
class Store;

struct ServerOptions
{
    /** SQLite database and stored files live here; created when missing. */
    std::string dataDir;
    /** Address a phone can reach, used in QR codes and "qrCodeUrl"; empty means http://<host>:<port>. */
    std::string publicUrl;
    /** Write receipt files beside session files that exist on this machine. */
    bool writeReceipts = false;
    /** Receipts are written only below this folder. */
    std::string receiptsRoot = "/";

    std::size_t maxUploadBytes = std::size_t (512) << 20;
    /** The manual Zint embeds the whole session file as Base64, so manifests may be large. */
    std::size_t maxManifestBytes = std::size_t (64) << 20;
    std::size_t maxJsonBytes = std::size_t (64) << 10;
    std::int64_t pairingLifetimeMs = 15 * 60 * 1000;
    bool logRequests = false;
    /** Deadlines and limits of client connections. */
    FrontDoorLimits connectionLimits;
};

/** The development Corvale service: every endpoint the plug-in uses, the phone page that completes a
    pairing and the catalog page. Serves on a thread of its own between start() and stop(). */
class CorvaleServer
{
public:
    explicit CorvaleServer (ServerOptions options);
    ~CorvaleServer();

    CorvaleServer (const CorvaleServer&) = delete;
    CorvaleServer& operator= (const CorvaleServer&) = delete;

    /** Opens the database, checks the whole Zint log against the checkpoints it signed, and listens on
        host:port (0 picks a free port). Returns the port; throws when the data folder, the database or the
        address cannot be used, and LogDamaged, saying what is damaged, when the log is. */
    int start (const std::string& host = "127.0.0.1", int port = 0);
    void stop();

    int port() const;
    /** http://host:port of the listening socket. */
    std::string baseUrl() const;
    std::string publicUrl() const;
    Store& store();
    LogService& log();
    /** The log's public key, "name+keyid+base64", once started. */
    std::string logPublicKey() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace corvale
