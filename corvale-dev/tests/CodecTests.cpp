#include "Codec.h"
#include "Crypto.h"
#include "Text.h"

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
    EXPECT_EQ (SessionHash::of ("abc"), "000000000001786100000000000143d400000000000527a90000000000049029");
    EXPECT_EQ (SessionHash::of (""), std::string (64, '0'));
    EXPECT_EQ (SessionHash::of ("a"), "0000000000000060000000000000003b00000000000000c4000000000000009e");
}

TEST (SessionHash, LengthMixesIntoEveryPartAndValuesWrap)
{
    // 70000 bytes of 0xff: long enough for every running value to wrap many times and for the length
    // to reach the second and third parts.
    const std::string bytes (70000, '\xff');
    std::uint64_t h1 = 0, h2 = 0, h3 = 0, h4 = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        h1 = h1 * 31 + 0xff;
        h2 = h2 * 37 + (0xff ^ 0x5a);
        h3 = h3 * 41 + (0xff ^ 0xa5);
        h4 = h4 * 43 + 0;
    }
    const std::uint64_t n = bytes.size();
    char expected[65];
    std::snprintf (expected, sizeof (expected), "%016llx%016llx%016llx%016llx", (unsigned long long) (h1 ^ n),
                   (unsigned long long) (h2 ^ (n >> 8)), (unsigned long long) (h3 ^ (n >> 16)),
                   (unsigned long long) (h4 ^ (n >> 24)));
    SessionHash streamed;
    streamed.update (bytes.substr (0, 12345));
    streamed.update (bytes.substr (12345));
    EXPECT_EQ (streamed.finishHex(), expected);
}

TEST (SessionHash, AnyPiecesEqualTheByteLoop)
{
    std::mt19937 random (7);
    for (int round = 0; round < 40; ++round)
    {
        std::string bytes (random() % 300000, '\0');
        for (auto& b : bytes)
            b = (char) (random() & 0xff);
        std::uint64_t h[4] = {};
        for (const auto c : bytes)
        {
            const std::uint64_t b = (std::uint8_t) c;
            h[0] = h[0] * 31 + b;
            h[1] = h[1] * 37 + (b ^ 0x5a);
            h[2] = h[2] * 41 + (b ^ 0xa5);
            h[3] = h[3] * 43 + (b ^ 0xff);
        }
        const std::uint64_t n = bytes.size();
        char expected[65];
        std::snprintf (expected, sizeof (expected), "%016llx%016llx%016llx%016llx", (unsigned long long) (h[0] ^ n),
                       (unsigned long long) (h[1] ^ (n >> 8)), (unsigned long long) (h[2] ^ (n >> 16)),
                       (unsigned long long) (h[3] ^ (n >> 24)));

        SessionHash pieces;
        for (std::size_t at = 0; at < bytes.size();)
        {
            const auto size = std::min<std::size_t> (bytes.size() - at, random() % 70000);
            pieces.update (bytes.data() + at, size);
            at += size;
        }
        EXPECT_EQ (pieces.finishHex(), expected) << bytes.size() << " bytes";
        EXPECT_EQ (SessionHash::of (bytes), expected);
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
