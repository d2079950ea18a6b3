/*
 * Checks the Zint retry rules: the delay before each attempt, the test-only override of the base
 * delay, and which service replies zintOutcome treats as worth another try. The delay doubles per
 * attempt from the base, up to a cap of ten times the base. The override holds until it is set to
 * 0.
 */
#include "notarization/ZintJob.h"
#include "notarization/ZintRetry.h"

#include <gtest/gtest.h>

using namespace vantorel;

TEST (ZintRetry, WaitsDoubleFromThirtySecondsUpToFiveMinutes)
{
    const std::pair<int, juce::int64> schedule[] = {
        { 0, 30000 },  { 1, 60000 },  { 2, 120000 },  { 3, 240000 },
        { 4, 300000 }, { 5, 300000 }, { 40, 300000 }, { 100000, 300000 },
    };
    // With the 30000 ms base, attempt n waits 30000 × 2^n up to 300000. Attempt 3 gives 240000,
    // and attempt 4 would give 480000, so it is cut to 300000. Attempt 100000 still gives the cap.
    for (const auto& [attempt, delay] : schedule)
        EXPECT_EQ (zintRetryDelayMs (attempt), delay) << attempt;

    // A shortened base keeps the shape.
    EXPECT_EQ (zintRetryDelayMs (0, 100), 100);
    // With a 100 ms base the cap stays at ten times the base. 100 × 2^3 = 800, and 100 × 2^4 =
    // 1600 is cut to 1000. A negative attempt is treated like attempt 0.
    EXPECT_EQ (zintRetryDelayMs (3, 100), 800);
    EXPECT_EQ (zintRetryDelayMs (4, 100), 1000);
    EXPECT_EQ (zintRetryDelayMs (-1, 100), 100);
}

TEST (ZintRetry, TheBaseDelayIsShortenedOnlyWhileATestAsks)
{
    EXPECT_EQ (currentZintRetryBaseDelayMs(), zintRetryBaseDelayMs);
    setZintRetryBaseDelayMsForTests (250);
    EXPECT_EQ (currentZintRetryBaseDelayMs(), 250);
    // Setting 0 clears the override, so later tests see the default again.
    setZintRetryBaseDelayMsForTests (0);
    EXPECT_EQ (currentZintRetryBaseDelayMs(), zintRetryBaseDelayMs);
}

TEST (ZintRetry, OnlyAnUnreachableOrFailingServiceIsWorthAnotherTry)
{
    struct Case
    {
        bool stream;
        int status;
        const char* body;
        ZintOutcome outcome;
    };
    // A reply with status 200 or 201 and success true succeeds. No stream, 5xx, 408 and 429 are
    // unavailable. Other 4xx statuses are refused, and so is status 200 with success false or a
    // body that isn't JSON.
    const Case cases[] = {
        { true, 200, R"({"success":true,"fingerprintHash":"fp"})", ZintOutcome::succeeded },
        { true, 201, R"({"success":true,"ts":1734048000123456789})", ZintOutcome::succeeded },
        { false, 0, "", ZintOutcome::unavailable },
        { true, 500, "", ZintOutcome::unavailable },
        { true, 502, "<html>Bad Gateway</html>", ZintOutcome::unavailable },
        { true, 503, R"({"success":false})", ZintOutcome::unavailable },
        { true, 408, "", ZintOutcome::unavailable },
        { true, 429, R"({"success":false,"error":"slow down"})", ZintOutcome::unavailable },
        { true, 400, R"({"success":false,"error":"bad manifest"})", ZintOutcome::refused },
        { true, 404, "", ZintOutcome::refused },
        { true, 413, "", ZintOutcome::refused },
        { true, 200, R"({"success":false})", ZintOutcome::refused },
        { true, 200, "not json", ZintOutcome::refused },
    };
    for (const auto& c : cases)
    {
        juce::String fingerprint;
        EXPECT_EQ (zintOutcome ({ c.stream, c.status, c.body }, fingerprint), c.outcome) << c.status << " " << c.body;
    }
}
