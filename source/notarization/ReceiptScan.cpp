#include "notarization/ReceiptScan.h"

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

    return name.substring (zintAt + 5, drevoAt).getIntValue();
}

int highestReceiptNumber (const juce::File& sessionFile)
{
    const auto folder = receiptFolderFor (sessionFile);
    if (! folder.isDirectory())
        return 0;

    const auto stem = sessionFile.getFileNameWithoutExtension();
    const auto prefix = stem + "_zint";
    int highest = 0;

    for (const auto& receipt : folder.findChildFiles (juce::File::findFiles, false, stem + "_zint*_drevo.json"))
    {
        const auto name = receipt.getFileName();
        if (! name.startsWith (prefix) || ! name.endsWith ("_drevo.json"))
            continue;

        highest = juce::jmax (highest, zintNumberFromReceiptName (receipt.getFileNameWithoutExtension()));
    }

    return highest;
}

} // namespace vantorel
