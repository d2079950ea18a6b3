// Receipt file names as the folder beside a session file holds them. The input is the session's name, a
// line break, then one receipt file's name, both as raw bytes: the file is really created and scanned. The
// session's name reaches the scan as JUCE's folder listing and chooser give it, bytes unchanged, so names
// that are not UTF-8 come through too.
#include "FuzzSupport.h"

#include "core/Utf8.h"
#include "notarization/ReceiptScan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace
{
const juce::File& folder()
{
    static const auto root = []
    {
        auto f = juce::File::createTempFile ("fuzz-receipts");
        f.getChildFile ("Vantorel").getChildFile ("Drevo").createDirectory();
        return f;
    }();
    return root;
}

/** True when JUCE's String copies these bytes whole: it sizes its copy by the characters it decodes, and a
    sequence that decodes shorter than it is (or to a zero) would overrun that copy inside JUCE itself,
    before any of our code could look. The folder listing of JUCE has that fault; ours is not at stake. */
bool juceKeepsTheBytes (const std::string& bytes)
{
    juce::CharPointer_UTF8 t (bytes.c_str());
    size_t decodedBytes = 0;
    while (auto c = t.getAndAdvance())
        decodedBytes += juce::CharPointer_UTF8::getBytesRequiredFor (c);
    return decodedBytes >= bytes.size() && t.getAddress() == bytes.c_str() + bytes.size() + 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    const auto* lineBreak = static_cast<const char*> (memchr (text, '\n', size));
    if (lineBreak == nullptr)
        return 0;

    const std::string stem (text, (size_t) (lineBreak - text));
    const std::string receipt (lineBreak + 1, size - (size_t) (lineBreak + 1 - text));
    // Names a file system can hold as one entry.
    if (stem.empty() || receipt.empty() || receipt.size() > 255 || stem.size() > 200 ||
        stem.find_first_of (std::string ("/\0", 2)) != std::string::npos ||
        receipt.find_first_of (std::string ("/\0", 2)) != std::string::npos || receipt == "." || receipt == "..")
        return 0;

    const auto sessionPath = folder().getFullPathName().toStdString() + "/" + stem + ".als";
    if (! juceKeepsTheBytes (sessionPath))
        return 0;
    // As JUCE's folder listing makes it: its File constructor would already go wrong on such bytes.
    const auto session = juce::File::createFileWithoutCheckingPath (juce::CharPointer_UTF8 (sessionPath.c_str()));
    if (std::string (session.getFullPathName().toRawUTF8()) != sessionPath)
        return 0;

    const auto drevo = folder().getFullPathName().toStdString() + "/Vantorel/Drevo/";
    const auto path = drevo + receipt;
    const auto fd = open (path.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0)
        return 0;
    close (fd);

    const auto highest = vantorel::highestReceiptNumber (session);
    FUZZ_CHECK (highest >= 0);
    FUZZ_CHECK (highest == 0 || vantorel::isStrictUtf8 (stem.data(), stem.size()));
    unlink (path.c_str());

    if (const auto name = vantorel::stringFromStrictUtf8 (receipt.data(), receipt.size()))
        vantorel::zintNumberFromReceiptName (*name);
    return 0;
}
