#include "Codec.h"
#include "Crypto.h"
#include "Text.h"

#include "../../tests/support/SessionHashVectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace corvale
{
namespace
{
TEST (Sha256, KnownVectors)
{
    EXPECT_EQ (Sha256::hex (""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ (Sha256::hex ("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks once padded.
    EXPECT_EQ (Sha256::hex ("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // 55 and 56 bytes sit on either side of the padding edge.
    EXPECT_EQ (Sha256::hex (std::string (55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    EXPECT_EQ (Sha256::hex (std::string (56, 'a')), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
}

TEST (Sha256, StreamedInOddPiecesEqualsWhole)
{
    // One million 'a', fed in pieces that never line up with the 64-byte blocks.
    const std::string chunk (997, 'a');
    Sha256 sha;
    std::size_t total = 0;
    while (total + chunk.size() <= 1000000)
    {
        sha.update (chunk);
        total += chunk.size();
    }
    sha.update (std::string (1000000 - total, 'a'));
    EXPECT_EQ (sha.finishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST (SessionHash, KnownVectors)
{
    for (const auto& v : session_hash_vectors::vectors())
        EXPECT_EQ (SessionHash::of (v.bytes), v.hash) << v.name;
}

TEST (SessionHash, AnyPiecesEqualTheWhole)
{
    std::mt19937 random (7);
    const auto inPieces = [&random] (const std::string& bytes)
    {
        SessionHash pieces;
        for (std::size_t at = 0; at < bytes.size();)
        {
            const auto size = std::min<std::size_t> (bytes.size() - at, random() % 70000);
            pieces.update (bytes.data() + at, size);
            at += size;
        }
        return pieces.finishHex();
    };

    for (const auto& v : session_hash_vectors::vectors())
        EXPECT_EQ (inPieces (v.bytes), v.hash) << v.name;

    for (int round = 0; round < 40; ++round)
    {
        std::string bytes (random() % 300000, '\0');
        for (auto& b : bytes)
            b = (char) (random() & 0xff);
        EXPECT_EQ (inPieces (bytes), SessionHash::of (bytes)) << bytes.size() << " bytes";
    }
}

TEST (Base64, RoundTripsEveryRemainder)
{
    for (const std::string s : { "", "f", "fo", "foo", "foob", "fooba", "foobar" })
    {
        const auto encoded = encodeBase64 (s);
        const auto decoded = decodeBase64 (encoded);
        ASSERT_TRUE (decoded.has_value()) << encoded;
        EXPECT_EQ (*decoded, s);
    }
    EXPECT_EQ (encodeBase64 ("foobar"), "Zm9vYmFy");
    EXPECT_EQ (encodeBase64 ("fo"), "Zm8=");
    const std::string binary ("\x00\xff\x10\x80", 4);
    EXPECT_EQ (decodeBase64 (encodeBase64 (binary)).value_or ("?"), binary);
}

TEST (Base64, RefusesWhatIsNotCanonical)
{
    for (const char* bad :
         { "Zm9", "Zm9v\n", "Zm=v", "Z===", "Zm9v YmFy", "Zm9-", "Zm9=Zm9v", "Zm9=" /* hidden bits */ })
        EXPECT_FALSE (decodeBase64 (bad).has_value()) << bad;
}

TEST (Text, SessionCodesUseTheUnambiguousAlphabet)
{
    EXPECT_TRUE (isSessionCode ("ABC234"));
    EXPECT_TRUE (isSessionCode ("ZZ9988"));
    for (const char* bad : { "ABC23", "ABC2345", "abc234", "ABC0DE", "ABC1DE", "ABCIDE", "ABCODE", "ABC 23" })
        EXPECT_FALSE (isSessionCode (bad)) << bad;
}

TEST (Text, CleanTextRefusesControlsAndBrokenUtf8)
{
    EXPECT_TRUE (isCleanText ("Sóng ♫ mix"));
    EXPECT_FALSE (isCleanText ("a\nb"));
    EXPECT_FALSE (isCleanText (std::string ("a\0b", 3)));
    EXPECT_FALSE (isCleanText ("\xc3"));         // cut short
    EXPECT_FALSE (isCleanText ("\xc0\xaf"));     // overlong '/'
    EXPECT_FALSE (isCleanText ("\xed\xa0\x80")); // surrogate
    EXPECT_EQ (cleanText ("a\r\nb\xff", 64), "a??b?");
    EXPECT_EQ (htmlEscape ("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}
} // namespace
} // namespace corvale
