#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvale
{

/** The plug-in's session hash: four running 64-bit values over the file's bytes, mixed with its length. */
class SessionHash
{
public:
    void update (const void* data, std::size_t size);
    void update (std::string_view data) { update (data.data(), data.size()); }
    std::string finishHex() const;

    static std::string of (std::string_view data);

private:
    std::uint64_t h1 = 0, h2 = 0, h3 = 0, h4 = 0, length = 0;
};

/** Strict standard Base64 with padding; nothing else (no white space, no URL alphabet). */
std::optional<std::string> decodeBase64 (std::string_view text);
std::string encodeBase64 (std::string_view bytes);

} // namespace corvale
