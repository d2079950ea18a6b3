#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvale
{

/** Streaming SHA-256. Used for upload keys and for the fingerprint of a manifest. */
class Sha256
{
public:
    Sha256();

    void update (const void* data, std::size_t size);
    void update (std::string_view data) { update (data.data(), data.size()); }

    /** Ends the stream; the object must not be updated afterwards. */
    std::array<std::uint8_t, 32> finish();
    std::string finishHex();

    static std::string hex (std::string_view data);

private:
    void compress (const std::uint8_t* block);

    std::array<std::uint32_t, 8> state;
    std::array<std::uint8_t, 64> buffer{};
    std::size_t buffered = 0;
    std::uint64_t totalBytes = 0;
};

/** Lower-case hexadecimal of raw bytes. */
std::string toHex (const std::uint8_t* data, std::size_t size);

} // namespace corvale
