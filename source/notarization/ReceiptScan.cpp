#include "notarization/ReceiptScan.h"

#include "core/Utf8.h"

#include <limits>

#if ! JUCE_WINDOWS
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace vantorel
{

juce::File receiptFolderFor (const juce::File& sessionFile)
{
    return sessionFile.getParentDirectory().getChildFile ("Vantorel").getChildFile ("Drevo");
}

int zintNumberFromReceiptName (const juce::String& name)
{
    const auto zintAt = name.lastIndexOf ("_zint");
    const auto drevoAt = name.lastIndexOf ("_drevo");
    if (zintAt < 0 || drevoAt < 0 || zintAt >= drevoAt)
        return 0;

    // Leading digits as String::getIntValue reads them, but a number too large for an int counts as none
    // instead of overflowing.
    const auto digits = name.substring (zintAt + 5, drevoAt).trimStart();
    auto t = digits.getCharPointer();
    bool negative = false;
    if (*t == '-' || *t == '+')
        negative = t.getAndAdvance() == '-';
    juce::int64 value = 0;
    for (; t.isDigit(); ++t)
    {
        value = value * 10 + (*t - '0');
        if (value > std::numeric_limits<int>::max())
            return 0;
    }
    return (int) (negative ? -value : value);
}

namespace
{
/** The names of the folder's entries that are not folders themselves, hidden ones left out. Names that are
    not strict UTF-8 are skipped, never decoded. */
juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;
#if JUCE_WINDOWS
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        names.add (entry.getFile().getFileName());
#else
    const auto folderPath = folder.getFullPathName().toStdString();
    auto* dir = opendir (folderPath.c_str());
    if (dir == nullptr)
        return names;

    while (auto* entry = readdir (dir))
    {
        const char* name = entry->d_name;
        const auto length = strlen (name);
        if (length == 0 || name[0] == '.' || ! isStrictUtf8 (name, length))
            continue;

        struct stat info;
        const auto path = folderPath + "/" + name;
        if (stat (path.c_str(), &info) != 0 || S_ISDIR (info.st_mode))
            continue;

        names.add (juce::String::fromUTF8 (name, (int) length));
    }
    closedir (dir);
#endif
    return names;
}
} // namespace

int highestReceiptNumber (const juce::File& sessionFile)
{
    if (! holdsStrictUtf8 (sessionFile.getFullPathName()))
        return 0;

    const auto folder = receiptFolderFor (sessionFile);
    if (! folder.isDirectory())
        return 0;

    const auto stem = sessionFile.getFileNameWithoutExtension();
    const auto prefix = stem + "_zint";
    int highest = 0;

    // Matched by plain comparison: JUCE's wildcards would split the pattern at "," and ";".
    const juce::String suffix ("_drevo.json");
    for (const auto& name : fileNamesIn (folder))
    {
        if (name.length() < prefix.length() + suffix.length() || ! name.startsWith (prefix) || ! name.endsWith (suffix))
            continue;

        highest = juce::jmax (highest, zintNumberFromReceiptName (name.dropLastCharacters (5)));
    }

    return highest;
}

} // namespace vantorel
