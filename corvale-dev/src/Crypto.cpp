/*
 * Wraps OpenSSL's EVP interface for SHA-256 and Ed25519, plus hex conversion. sha256Of hashes a
 * list of parts in one call with a per-thread context, and Sha256 hashes incrementally through its
 * own context. Ed25519Key holds a 32-byte seed, a 32-byte raw public key and a shared OpenSSL
 * private key; it signs into 64-byte signatures that verifyEd25519 checks. Small owner structs
 * free OpenSSL objects on every exit path, and failures throw, except where an optional or bool
 * result reports them.
 */
#include "Crypto.h"

#include "Text.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <utility>

namespace corvale
{

namespace
{
const EVP_MD* sha256Method()
{
    // Fetched once: an implicit fetch at every start of a hash costs more than hashing a log leaf.
    static EVP_MD* const md = EVP_MD_fetch (nullptr, "SHA256", nullptr);
    // If the fetch failed, the built-in method is used instead; the fetched object is kept for the
    // process's life.
    return md != nullptr ? md : EVP_sha256();
}
} // namespace

// Parts are hashed in order as if joined, so { "ab", "c" } gives the same digest as { "abc" }.
Digest sha256Of (std::initializer_list<std::string_view> parts)
{
    // One context per thread, started afresh for each hash: the log hashes millions of small inputs.
    thread_local const std::unique_ptr<EVP_MD_CTX, void (*) (EVP_MD_CTX*)> ctx (EVP_MD_CTX_new(), EVP_MD_CTX_free);
    Digest d{};
    unsigned int n = 0;
    // Each step runs only if the previous ones succeeded, so a failure anywhere lands in the
    // single throw below.
    bool ok = ctx != nullptr && EVP_DigestInit_ex (ctx.get(), sha256Method(), nullptr) == 1;
    for (const auto part : parts)
        ok = ok && EVP_DigestUpdate (ctx.get(), part.data(), part.size()) == 1;
    // The length check guarantees all 32 bytes of the digest were written.
    if (! ok || EVP_DigestFinal_ex (ctx.get(), d.data(), &n) != 1 || n != d.size())
        throw std::runtime_error ("SHA-256 failed");
    return d;
}

struct Sha256::Context
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free (ctx); }
};

Sha256::Sha256()
    : context (std::make_unique<Context>())
{
    // Throws at construction, so an existing Sha256 always has a ready context.
    if (context->ctx == nullptr || EVP_DigestInit_ex (context->ctx, sha256Method(), nullptr) != 1)
        throw std::runtime_error ("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update (const void* data, std::size_t size)
{
    if (size > 0 && EVP_DigestUpdate (context->ctx, data, size) != 1)
        throw std::runtime_error ("SHA-256 failed");
}

Digest Sha256::finish()
{
    Digest d{};
    unsigned int n = 0;
    if (EVP_DigestFinal_ex (context->ctx, d.data(), &n) != 1 || n != d.size())
        throw std::runtime_error ("SHA-256 failed");
    return d;
}

std::string Sha256::finishHex()
{
    return toHex (finish());
}

Digest Sha256::of (std::string_view data)
{
    return sha256Of ({ data });
}

std::string Sha256::hex (std::string_view data)
{
    return toHex (of (data));
}

std::string toHex (const std::uint8_t* data, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    // Lowercase, two digits per byte, high nibble first: 0xA5 gives "a5".
    std::string out (size * 2, '0');
    for (std::size_t i = 0; i < size; ++i)
    {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 15];
    }
    return out;
}

std::optional<std::string> fromHex (std::string_view text)
{
    // Odd lengths and any non-hex digit yield nothing; empty text gives an empty string.
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::string out (text.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const int hi = hexDigitValue (text[2 * i]), lo = hexDigitValue (text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out[i] = char ((hi << 4) | lo);
    }
    return out;
}

namespace
{
struct PKey
{
    EVP_PKEY* key = nullptr;
    ~PKey() { EVP_PKEY_free (key); }
};
struct MdCtx
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~MdCtx() { EVP_MD_CTX_free (ctx); }
};

std::string rawPublicKey (EVP_PKEY* key)
{
    // Ed25519 public keys are always 32 bytes; any other size is treated as failure.
    std::string out (32, '\0');
    std::size_t n = out.size();
    if (EVP_PKEY_get_raw_public_key (key, reinterpret_cast<unsigned char*> (out.data()), &n) != 1 || n != 32)
        throw std::runtime_error ("cannot read an Ed25519 public key");
    return out;
}
} // namespace

Ed25519Key Ed25519Key::generate()
{
    std::string seed (32, '\0');
    PKey pk;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id (EVP_PKEY_ED25519, nullptr);
    const bool ok = ctx != nullptr && EVP_PKEY_keygen_init (ctx) == 1 && EVP_PKEY_keygen (ctx, &pk.key) == 1;
    EVP_PKEY_CTX_free (ctx);
    std::size_t n = seed.size();
    // The seed is the raw private key, so fromSeed can rebuild this key from it later.
    if (! ok || EVP_PKEY_get_raw_private_key (pk.key, reinterpret_cast<unsigned char*> (seed.data()), &n) != 1)
        throw std::runtime_error ("cannot create an Ed25519 key");
    Ed25519Key k;
    k.seedBytes = seed;
    k.publicBytes = rawPublicKey (pk.key);
    // exchange nulls PKey's pointer so its destructor does not free the key that privateKey now
    // owns.
    k.privateKey.reset (std::exchange (pk.key, nullptr), EVP_PKEY_free);
    return k;
}

std::optional<Ed25519Key> Ed25519Key::fromSeed (std::string_view seed32)
{
    // Wrong lengths return nothing rather than throwing.
    if (seed32.size() != 32)
        return std::nullopt;
    PKey pk;
    pk.key = EVP_PKEY_new_raw_private_key (EVP_PKEY_ED25519, nullptr,
                                           reinterpret_cast<const unsigned char*> (seed32.data()), 32);
    if (pk.key == nullptr)
        return std::nullopt;
    Ed25519Key k;
    k.seedBytes = std::string (seed32);
    k.publicBytes = rawPublicKey (pk.key);
    k.privateKey.reset (std::exchange (pk.key, nullptr), EVP_PKEY_free);
    return k;
}

std::string Ed25519Key::sign (std::string_view message) const
{
    MdCtx md;
    std::string sig (64, '\0');
    std::size_t n = sig.size();
    // No digest is named, because Ed25519 signs the whole message in one call.
    if (privateKey == nullptr || md.ctx == nullptr ||
        EVP_DigestSignInit (md.ctx, nullptr, nullptr, nullptr, privateKey.get()) != 1 ||
        EVP_DigestSign (md.ctx, reinterpret_cast<unsigned char*> (sig.data()), &n,
                        reinterpret_cast<const unsigned char*> (message.data()), message.size()) != 1 ||
        n != 64)
        throw std::runtime_error ("Ed25519 signing failed");
    return sig;
}

bool verifyEd25519 (std::string_view publicKey32, std::string_view message, std::string_view signature64)
{
    // Wrong sizes, an unloadable key or a bad signature all give false; verification never throws.
    if (publicKey32.size() != 32 || signature64.size() != 64)
        return false;
    PKey pk;
    pk.key = EVP_PKEY_new_raw_public_key (EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*> (publicKey32.data()), 32);
    MdCtx md;
    if (pk.key == nullptr || md.ctx == nullptr || EVP_DigestVerifyInit (md.ctx, nullptr, nullptr, nullptr, pk.key) != 1)
        return false;
    return EVP_DigestVerify (md.ctx, reinterpret_cast<const unsigned char*> (signature64.data()), 64,
                             reinterpret_cast<const unsigned char*> (message.data()), message.size()) == 1;
}

} // namespace corvale
