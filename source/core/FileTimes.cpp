#include "core/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vantorel
{

juce::File fileAtPath (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    return juce::File (path);
}

juce::int64 modificationTimeMs (const juce::File& file)
{
    if (file == juce::File())
        return 0;

    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;

#if JUCE_MAC
    return (juce::int64) info.st_mtimespec.tv_sec * 1000 + info.st_mtimespec.tv_nsec / 1000000;
#else
    return (juce::int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
#endif
}

bool setModificationTimeMs (const juce::File& file, juce::int64 ms)
{
    if (file == juce::File())
        return false;

    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    auto seconds = ms / 1000;
    auto remainder = ms % 1000;
    if (remainder < 0)
    {
        remainder += 1000;
        --seconds;
    }
    times[1].tv_sec = (time_t) seconds;
    times[1].tv_nsec = (long) remainder * 1000000;
    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
}

} // namespace vantorel
