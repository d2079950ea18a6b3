/*
 * Implements text notes signed with Ed25519 keys, the text forms of their public and private keys,
 * and the body of a log checkpoint. Each key is identified by noteKeyId, a four-byte prefix of a
 * hash over name, type byte and public key, and the parsers reject text whose stated id disagrees
 * with the recomputed one. signNote appends a blank line and one signature line. openNote finds
 * the last blank line, checks every signature line from the given key and returns the signed text.
 * Checkpoint's body ends in a newline, so it can serve directly as a note's text.
 */
#include "SignedNote.h"

#include "Codec.h"

#include <algorithm>

namespace corvale
{
namespace
{
constexpr std::string_view signaturePrefix = "\xE2\x80\x94 "; // em dash and a space
constexpr char ed25519Type = 0x01;

// Accepts any byte above space except '+' and DEL. Bytes from 0x80 up pass because the test uses
// the unsigned value, so UTF-8 names are allowed.
bool isKeyName (std::string_view name)
{
    if (name.empty())
        return false;
    return std::all_of (name.begin(), name.end(),
                        [] (char c) { return static_cast<unsigned char> (c) > 0x20 && c != '+' && c != 0x7f; });
}

/** Splits at the first `maxSplits` separators (all when 0); Base64 may itself hold '+'. */
std::vector<std::string_view> split (std::string_view text, char separator, std::size_t maxSplits = 0)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Example: "a+b+c+d" with maxSplits 2 gives "a", "b", "c+d"; an empty text gives a single
    // empty part.
    while (true)
    {
        const auto end =
            maxSplits != 0 && parts.size() == maxSplits ? std::string_view::npos : text.find (separator, start);
        parts.push_back (text.substr (start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}
} // namespace

std::string noteKeyId (std::string_view name, std::string_view publicKey)
{
    std::string input (name);
    input += '\n';
    input += ed25519Type;
    input += publicKey;
    const auto d = Sha256::of (input);
    // The id is the raw first four bytes of the digest; the text forms show it as eight hex
    // digits.
    return std::string (reinterpret_cast<const char*> (d.data()), 4);
}

std::optional<NoteVerifier> NoteVerifier::parse (std::string_view text)
{
    // At most two splits are made, so any '+' inside the Base64 key stays in the third part.
    const auto parts = split (text, '+', 2);
    if (parts.size() != 3 || ! isKeyName (parts[0]) || parts[1].size() != 8)
        return std::nullopt;
    const auto id = fromHex (parts[1]);
    const auto key = decodeBase64 (parts[2]);
    // The decoded key must be 33 bytes: the 0x01 type byte followed by the public key.
    if (! id || ! key || key->size() != 33 || (*key)[0] != ed25519Type)
        return std::nullopt;
    auto v = of (parts[0], key->substr (1));
    // The stated id must match the one recomputed from the name and key, which rejects a key
    // paired with the wrong name or id.
    if (v.keyId != *id)
        return std::nullopt;
    return v;
}

NoteVerifier NoteVerifier::of (std::string_view name, std::string_view publicKey)
{
    return { std::string (name), noteKeyId (name, publicKey), std::string (publicKey) };
}

std::string NoteVerifier::text() const
{
    return name + "+" + toHex (reinterpret_cast<const std::uint8_t*> (keyId.data()), keyId.size()) + "+" +
           encodeBase64 (std::string (1, ed25519Type) + publicKey);
}

std::optional<NoteSigner> NoteSigner::parse (std::string_view text)
{
    // Trailing CR and LF are stripped, so a key read from a file with a final line break still
    // parses.
    while (! text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix (1);
    const auto parts = split (text, '+', 4);
    if (parts.size() != 5 || parts[0] != "PRIVATE" || parts[1] != "KEY" || ! isKeyName (parts[2]) ||
        parts[3].size() != 8)
        return std::nullopt;
    const auto id = fromHex (parts[3]);
    const auto seed = decodeBase64 (parts[4]);
    if (! id || ! seed || seed->size() != 33 || (*seed)[0] != ed25519Type)
        return std::nullopt;
    auto key = Ed25519Key::fromSeed (seed->substr (1));
    // The stated id is checked against the public key derived from the seed, so a seed that does
    // not match its id is refused.
    if (! key || noteKeyId (parts[2], key->publicKey()) != *id)
        return std::nullopt;
    return NoteSigner{ std::string (parts[2]), *key };
}

std::string NoteSigner::text() const
{
    const auto id = noteKeyId (name, key.publicKey());
    return "PRIVATE+KEY+" + name + "+" + toHex (reinterpret_cast<const std::uint8_t*> (id.data()), id.size()) + "+" +
           encodeBase64 (std::string (1, ed25519Type) + key.seed());
}

std::string signNote (std::string_view text, const NoteSigner& signer)
{
    const auto signature = signer.key.sign (text);
    // The output is the text, a newline, then "— name base64(keyid || signature)" and a newline.
    // The text should end in a newline so that the added one forms the blank line openNote
    // searches for.
    return std::string (text) + "\n" + std::string (signaturePrefix) + signer.name + " " +
           encodeBase64 (noteKeyId (signer.name, signer.key.publicKey()) + signature) + "\n";
}

std::optional<std::string> openNote (std::string_view note, const NoteVerifier& verifier, std::string& why)
{
    if (note.empty() || note.back() != '\n')
    {
        why = "the note does not end with a line break";
        return std::nullopt;
    }
    // The last blank line separates the text from the signatures. The signed text keeps its own
    // final newline (split + 1), which gives the same bytes signNote signed.
    const auto split = note.rfind ("\n\n");
    if (split == std::string_view::npos)
    {
        why = "the note has no signature block";
        return std::nullopt;
    }
    const auto text = note.substr (0, split + 1);
    auto signatures = note.substr (split + 2);
    bool found = false;
    while (! signatures.empty())
    {
        // Because the note ends in a newline, every line here has one. So end is always found, and
        // the loop stops once every line has been consumed.
        const auto end = signatures.find ('\n');
        const auto line = signatures.substr (0, end);
        signatures.remove_prefix (end + 1);
        if (line.substr (0, signaturePrefix.size()) != signaturePrefix)
        {
            why = "a signature line is malformed";
            return std::nullopt;
        }
        const auto rest = line.substr (signaturePrefix.size());
        const auto space = rest.find (' ');
        if (space == std::string_view::npos)
        {
            why = "a signature line is malformed";
            return std::nullopt;
        }
        const auto name = rest.substr (0, space);
        const auto blob = decodeBase64 (rest.substr (space + 1));
        if (! blob || blob->size() < 4)
        {
            why = "a signature line is malformed";
            return std::nullopt;
        }
        // Lines for other keys are skipped, but every line naming this key and id must verify, or
        // the whole note is refused.
        if (name != verifier.name || blob->substr (0, 4) != verifier.keyId)
            continue; // another key's signature
        if (! verifyEd25519 (verifier.publicKey, text, blob->substr (4)))
        {
            why = "the signature does not match the signed text";
            return std::nullopt;
        }
        found = true;
    }
    if (! found)
    {
        why = "the note carries no signature of key " + verifier.name;
        return std::nullopt;
    }
    return std::string (text);
}

std::string Checkpoint::body() const
{
    return origin + "\n" + std::to_string (size) + "\n" +
           encodeBase64 (std::string_view (reinterpret_cast<const char*> (root.data()), root.size())) + "\n";
}

std::optional<Checkpoint> Checkpoint::parse (std::string_view body)
{
    if (body.empty() || body.back() != '\n')
        return std::nullopt;
    // The final newline is dropped before splitting so that no empty part follows the last line.
    // Lines past the third are accepted and ignored.
    const auto lines = split (body.substr (0, body.size() - 1), '\n');
    if (lines.size() < 3 || lines[0].empty())
        return std::nullopt;
    const auto& sizeText = lines[1];
    // The size must be plain decimal with no leading zero unless it is "0", and at most 19 digits,
    // so stoull cannot overflow 64 bits.
    if (sizeText.empty() || sizeText.size() > 19 || (sizeText.size() > 1 && sizeText[0] == '0') ||
        ! std::all_of (sizeText.begin(), sizeText.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const auto root = decodeBase64 (lines[2]);
    if (! root || root->size() != 32)
        return std::nullopt;
    Checkpoint c;
    c.origin = std::string (lines[0]);
    c.size = std::stoull (std::string (sizeText));
    std::copy (root->begin(), root->end(), c.root.begin());
    return c;
}

} // namespace corvale
