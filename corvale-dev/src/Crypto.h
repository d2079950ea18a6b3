#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace corvale
{

using Digest = std::array<std::uint8_t, 32>;

/** SHA-256 of the parts one after another, with no allocation: for the log's many small hashes. */
Digest sha256Of (std::initializer_list<std::string_view> parts);

/** Streaming SHA-256 (OpenSSL). Used for upload keys, manifest fingerprints and the log's hashes. */
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256 (const Sha256&) = delete;
    Sha256& operator= (const Sha256&) = delete;

    void update (const void* data, std::size_t size);
    void update (std::string_view data) { update (data.data(), data.size()); }

    /** Ends the stream; the object must not be updated afterwards. */
    Digest finish();
    std::string finishHex();

    static Digest of (std::string_view data);
    static std::string hex (std::string_view data);

private:
    struct Context;
    std::unique_ptr<Context> context;
};

/** Lower-case hexadecimal of raw bytes. */
std::string toHex (const std::uint8_t* data, std::size_t size);
inline std::string toHex (const Digest& d)
{
    return toHex (d.data(), d.size());
}
/** Even-length hexadecimal (either case) to bytes. */
std::optional<std::string> fromHex (std::string_view text);

/** An Ed25519 key pair (OpenSSL). The seed is the 32-byte private key of RFC 8032. */
class Ed25519Key
{
public:
    static Ed25519Key generate();
    static std::optional<Ed25519Key> fromSeed (std::string_view seed32);

    const std::string& seed() const { return seedBytes; }
    const std::string& publicKey() const { return publicBytes; }
    /** 64-byte signature of `message`. */
    std::string sign (std::string_view message) const;

private:
    std::string seedBytes, publicBytes;
    // Made from the seed once: deriving it again costs as much as the signature itself.
    std::shared_ptr<evp_pkey_st> privateKey;
};

/** Checks an Ed25519 signature; false for any malformed key or signature. */
bool verifyEd25519 (std::string_view publicKey32, std::string_view message, std::string_view signature64);

} // namespace corvale
