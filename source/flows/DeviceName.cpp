/*
 * Builds the name a pairing request shows for this device. The DAW is named from JUCE's host type,
 * folding versions into one family name and otherwise taking JUCE's own description. The computer
 * name comes from the OS host name with a trailing ".local" part removed. pairingDeviceName joins
 * the two as "computer (daw)", and the computer name falls back to "Mac" on every platform when it
 * is empty or cannot be read.
 */
#include "flows/DeviceName.h"

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vantorel
{

juce::String dawNameFor (juce::PluginHostType::HostType type)
{
    using H = juce::PluginHostType;
    // All listed Live, Cubase and Nuendo versions map to one family name each.
    switch (type)
    {
        case H::AbletonLive6:
        case H::AbletonLive7:
        case H::AbletonLive8:
        case H::AbletonLive9:
        case H::AbletonLive10:
        case H::AbletonLive11:
        case H::AbletonLiveGeneric:
            return "Ableton Live";
        case H::AppleLogic:
            return "Logic Pro";
        case H::AvidProTools:
            return "Pro Tools";
        case H::BitwigStudio:
            return "Bitwig Studio";
        case H::Reaper:
            return "REAPER";
        case H::SteinbergCubase4:
        case H::SteinbergCubase5:
        case H::SteinbergCubase5Bridged:
        case H::SteinbergCubase6:
        case H::SteinbergCubase7:
        case H::SteinbergCubase8:
        case H::SteinbergCubase8_5:
        case H::SteinbergCubase9:
        case H::SteinbergCubase9_5:
        case H::SteinbergCubase10:
        case H::SteinbergCubase10_5:
        case H::SteinbergCubaseGeneric:
        case H::SteinbergNuendo3:
        case H::SteinbergNuendo4:
        case H::SteinbergNuendo5:
        case H::SteinbergNuendoGeneric:
            return "Cubase/Nuendo";
        case H::StudioOne:
            return "Studio One";
        default:
            break;
    }

    // For any other host, a fresh PluginHostType is given the requested type, so its description
    // names that host rather than the running one.
    juce::PluginHostType host;
    host.type = type;
    return host.getHostDescription();
}

juce::String computerNameFromHostName (const juce::String& hostName)
{
    if (hostName.isEmpty())
        return "Mac";
    if (! hostName.containsIgnoreCase (".local"))
        return hostName;
    // The match ignores case: "Studio-Mac.local" gives "Studio-Mac", "a.local.lan" gives "a", and
    // ".local" alone gives "" and then "Mac".
    const auto name = hostName.upToLastOccurrenceOf (".local", false, true);
    return name.isEmpty() ? juce::String ("Mac") : name;
}

juce::String computerName()
{
#if JUCE_WINDOWS
    // The DNS host name, the same name gethostname gives elsewhere.
    wchar_t buffer[256] = {};
    // The count of 255 leaves the zero-initialised buffer a final terminator.
    DWORD size = 255;
    if (! GetComputerNameExW (ComputerNameDnsHostname, buffer, &size))
        return "Mac";
    return computerNameFromHostName (juce::String (buffer));
#else
    char buffer[256] = {};
    // Passing 255 of the 256 bytes keeps a zero byte at the end even if the name is cut short.
    if (::gethostname (buffer, 255) != 0)
        return "Mac";
    return computerNameFromHostName (juce::String::fromUTF8 (buffer));
#endif
}

juce::String pairingDeviceName (const juce::String& computer, const juce::String& daw)
{
    return computer + " (" + daw + ")";
}

} // namespace vantorel
