/*
 * Appends time-stamped one-line event records to a log file in the data folder, moving the file
 * aside once it passes maxLocalLogBytes; a function-wide mutex makes writers within the process
 * take turns.
 */
#include "core/LocalLog.h"

#include "service/ServiceSettings.h"

#include <mutex>

namespace vantorel
{

juce::File localLogFile()
{
    return vantorelDataFolder().getChildFile ("vantorel.log");
}

juce::String utcStamp (juce::int64 ms)
{
    // Days since 1970-01-01 to a civil date (proleptic Gregorian), without the C library's time zone state.
    auto seconds = ms / 1000;
    auto days = seconds / 86400;
    auto secondOfDay = seconds % 86400;
    // Times before 1970 fall back to the earlier day: -1000 ms gives day -1 at second 86399,
    // stamped 19691231T235959Z.
    if (secondOfDay < 0)
    {
        secondOfDay += 86400;
        --days;
    }
    days += 719468;
    const auto era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = days - era * 146097;
    const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const auto mp = (5 * dayOfYear + 2) / 153;
    const auto day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const auto month = mp < 10 ? mp + 3 : mp - 9;
    // Months 1 and 2 close a year that begins on 1 March, so they count toward the next calendar
    // year: ms = 0 reaches mp 10, month 1, year 1969 + 1 = 1970.
    const auto year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    auto two = [] (juce::int64 v) { return juce::String (v).paddedLeft ('0', 2); };
    return juce::String (year).paddedLeft ('0', 4) + two (month) + two (day) + "T" + two (secondOfDay / 3600) +
           two (secondOfDay / 60 % 60) + two (secondOfDay % 60) + "Z";
}

void writeLocalLog (const juce::String& line)
{
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard (lock);

    const auto file = localLogFile();
    file.getParentDirectory().createDirectory();
    // The size is checked before appending, so the log can grow one line past the limit before it
    // is moved aside.
    if (file.getSize() > maxLocalLogBytes)
        file.moveFileTo (file.getSiblingFile ("vantorel.log.old"));

    const auto now = juce::Time::currentTimeMillis();
    file.appendText (utcStamp (now) + " " + line.replaceCharacters ("\r\n", "  ") + "\n", false, false, nullptr);
}

} // namespace vantorel
