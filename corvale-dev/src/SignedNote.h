#pragma once

#include "Crypto.h"
#include "MerkleTree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvale
{

/** The four-byte key id of an Ed25519 note key: SHA-256 (name || "\n" || 0x01 || public key), first 4 bytes. */
std::string noteKeyId (std::string_view name, std::string_view publicKey);

/** A public note key, written "name+keyidhex+base64(0x01 || public key)". */
struct NoteVerifier
{
    std::string name, keyId, publicKey; // keyId and publicKey raw

    static std::optional<NoteVerifier> parse (std::string_view text);
    static NoteVerifier of (std::string_view name, std::string_view publicKey);
    std::string text() const;
};

/** A private note key, written "PRIVATE+KEY+name+keyidhex+base64(0x01 || seed)". */
struct NoteSigner
{
    std::string name;
    Ed25519Key key;

    static std::optional<NoteSigner> parse (std::string_view text);
    std::string text() const;
    NoteVerifier verifier() const { return NoteVerifier::of (name, key.publicKey()); }
};

/** A signed note: the text (ending in a newline), a blank line and one signature line. */
std::string signNote (std::string_view text, const NoteSigner& signer);

/** The text of a note carrying a valid signature by `verifier`; otherwise nothing, with the reason. */
std::optional<std::string> openNote (std::string_view note, const NoteVerifier& verifier, std::string& why);

/** The body of a log checkpoint: origin, tree size and root hash, one per line. */
struct Checkpoint
{
    std::string origin;
    std::uint64_t size = 0;
    merkle::Hash root{};

    std::string body() const;
    static std::optional<Checkpoint> parse (std::string_view body);
};

} // namespace corvale
