#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The folder beside a session file that holds its receipt files: <folder>/Vantorel/Drevo. */
juce::File receiptFolderFor (const juce::File& sessionFile);

/** Reads the Zint number out of a receipt file name without extension ("Song_zint3_drevo" gives 3),
    using the last "_zint" and the last "_drevo"; 0 when the name does not fit. */
int zintNumberFromReceiptName (const juce::String& nameWithoutExtension);

/** The highest Zint number among the receipt files of a session file, or 0. Only names that begin
    with the session's own name count, so wildcard characters in that name cannot match other sessions. */
int highestReceiptNumber (const juce::File& sessionFile);

} // namespace vantorel
