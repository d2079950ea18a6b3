#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace corvale
{

struct FrontDoorLimits
{
    /** The whole request head must arrive within this time of the connection opening. */
    int headSeconds = 10;
    std::size_t maxHeadBytes = std::size_t (16) << 10;
    /** A body (and an answer the client reads) must move at least this fast once the grace has passed;
        only time spent waiting on the client counts. */
    std::size_t minBytesPerSecond = std::size_t (16) << 10;
    int rateGraceSeconds = 10;
    /** Connections beyond this push out the oldest one still sending its head. Each relayed request
        takes three descriptors, so this stays well inside the usual limit of 1024. */
    std::size_t maxConnections = 256;
    /** Bodies up to this size are read whole before the service sees the request. */
    std::size_t bufferedBodyBytes = std::size_t (64) << 10;
    /** Larger bodies are streamed to the service, this many at once; the others wait their turn. */
    std::size_t maxStreamingRequests = 4;
    int queueSeconds = 30;
    /** Answer bytes held for a client that reads slowly, before the service is made to wait. */
    std::size_t maxAnswerBufferBytes = std::size_t (1) << 20;
};

/** The listening side of the service, in front of the HTTP workers. One thread holds every client
    connection until its request head (and a small body) is complete, so slow or idle clients cost a
    buffer, not a worker. Each request then gets its own connection to the workers on loopback and the
    bytes are relayed both ways under deadlines that never restart with each byte. A client that closes
    its sending side after the request still gets the answer. */
class FrontDoor
{
public:
    FrontDoor (FrontDoorLimits limits, int backendPort);
    ~FrontDoor();

    FrontDoor (const FrontDoor&) = delete;
    FrontDoor& operator= (const FrontDoor&) = delete;

    /** Listens on host:port (0 picks a free port) and returns the port; throws when it cannot. */
    int listen (const std::string& host, int port);
    void start();
    void stop();

    /** Client connections currently held (for tests and the health figures). */
    std::size_t openConnections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace corvale
