/*
 * Reads and sets file modification times in whole milliseconds since 1970 through platform calls:
 * FILETIME on Windows, stat and utimensat elsewhere. fileAtPath turns a stored path into a File
 * only when the path is usable. The public time functions treat the default File as no file and
 * give 0 or false.
 */
#include "core/FileTimes.h"

#include "core/Utf8.h"

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace vantorel
{
namespace
{
/** Floor division, so that times before 1970 keep their millisecond inside the second. */
juce::int64 floorDivide (juce::int64 value, juce::int64 divisor)
{
    // Example: floorDivide(-1500, 1000) has quotient -1 and remainder -500, which is below zero,
    // so the result is -2, leaving +500 ms inside that second.
    const auto quotient = value / divisor;
    return (value % divisor < 0) ? quotient - 1 : quotient;
}

#if JUCE_WINDOWS
// FILETIME counts 100 ns steps since 1601-01-01 UTC.
constexpr juce::int64 ticksPerMs = 10000;
constexpr juce::int64 ticksFrom1601To1970 = 116444736000000000LL;

juce::int64 readTimeMs (const juce::File& file)
{
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (! GetFileAttributesExW (file.getFullPathName().toWideCharPointer(), GetFileExInfoStandard, &info))
        return 0;
    ULARGE_INTEGER ticks;
    ticks.LowPart = info.ftLastWriteTime.dwLowDateTime;
    ticks.HighPart = info.ftLastWriteTime.dwHighDateTime;
    // The 1970 offset is subtracted in ticks before dividing. Times before 1970 come out negative
    // and round down.
    return floorDivide ((juce::int64) ticks.QuadPart - ticksFrom1601To1970, ticksPerMs);
}

bool writeTimeMs (const juce::File& file, juce::int64 ms)
{
    const auto ticks = ms * ticksPerMs + ticksFrom1601To1970;
    // A time before the FILETIME epoch cannot be set, so it fails without opening the file.
    if (ticks < 0)
        return false;

    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a directory as well as a file.
    HANDLE handle = CreateFileW (file.getFullPathName().toWideCharPointer(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FILETIME time;
    time.dwLowDateTime = (DWORD) ((juce::uint64) ticks & 0xffffffffu);
    time.dwHighDateTime = (DWORD) ((juce::uint64) ticks >> 32);
    // Passing null for the creation and access times leaves them as they are.
    const bool ok = SetFileTime (handle, nullptr, nullptr, &time) != 0;
    CloseHandle (handle);
    return ok;
}
#else
juce::int64 readTimeMs (const juce::File& file)
{
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;

#if JUCE_MAC
    const auto& time = info.st_mtimespec;
#else
    const auto& time = info.st_mtim;
#endif
    // Nanoseconds are cut to milliseconds. tv_nsec is never negative, so this also rounds down for
    // times before 1970.
    return (juce::int64) time.tv_sec * 1000 + time.tv_nsec / 1000000;
}

bool writeTimeMs (const juce::File& file, juce::int64 ms)
{
    struct timespec times[2];
    // UTIME_OMIT leaves the access time unchanged, so only the modification time is set.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    const auto seconds = floorDivide (ms, 1000);
    times[1].tv_sec = (time_t) seconds;
    // Example: -1500 ms gives -2 seconds and 500000000 ns, which keeps tv_nsec within its range.
    times[1].tv_nsec = (long) (ms - seconds * 1000) * 1000000;
    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
}
#endif
} // namespace

juce::File fileAtPath (const juce::String& path)
{
    if (path.isEmpty() || ! holdsStrictUtf8 (path) || ! juce::File::isAbsolutePath (path))
        return {};
    return juce::File (path);
}

juce::int64 modificationTimeMs (const juce::File& file)
{
    if (file == juce::File())
        return 0;
    return readTimeMs (file);
}

bool setModificationTimeMs (const juce::File& file, juce::int64 ms)
{
    if (file == juce::File())
        return false;
    return writeTimeMs (file, ms);
}

} // namespace vantorel
