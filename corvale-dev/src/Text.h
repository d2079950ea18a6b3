#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvale
{

/** Six characters of "ABCDEFGHJKLMNPQRSTUVWXYZ23456789", as the plug-in generates them. */
bool isSessionCode (std::string_view text);

/** The code point of the UTF-8 sequence at p and its length, or 0 when the bytes there are not valid,
    shortest-form UTF-8. */
std::size_t decodeUtf8 (std::string_view text, std::size_t p, std::uint32_t& cp);

/** The value of one hexadecimal digit of either case, or -1. */
int hexDigitValue (char c);

/** Exactly `length` lower-case hexadecimal digits. */
bool isLowerHex (std::string_view text, std::size_t length);

/** Account ids this service hands out, and the looser shape it accepts from manifests. */
bool isAccountId (std::string_view text);

/** True when the text is valid UTF-8 without control characters (tab and the like included) and without
    the bidirectional marks, embeddings, overrides and isolates. */
bool isCleanText (std::string_view text);

/** Keeps printable UTF-8; invalid bytes and control characters become '?'. Cut to `maxBytes`. */
std::string cleanText (std::string_view text, std::size_t maxBytes);

std::string htmlEscape (std::string_view text);

/** Percent-escapes everything but unreserved characters, for building a query value. */
std::string urlEscape (std::string_view text);

/** `bytes` random bytes from the kernel, as hexadecimal. */
std::string randomHex (std::size_t bytes);

std::int64_t nowMs();

/** "2024-05-01 12:34:56 UTC" */
std::string formatUtc (std::int64_t ms);

} // namespace corvale
