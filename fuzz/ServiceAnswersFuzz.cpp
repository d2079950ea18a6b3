// Every parser of the service's JSON answers, fed the bytes as a request's answer would be.
#include "FuzzSupport.h"

#include "core/JsonText.h"
#include "service/ServiceAnswers.h"
#include "service/ServiceRequest.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vantorel::ServiceResponse response;
    response.streamObtained = true;
    response.body = juce::MemoryBlock (data, size);
    const auto text = response.text();

    vantorel::parseUploadAnswer (text);
    vantorel::parseNotarizeAnswer (text);
    vantorel::parsePairInitiateAnswer (text);
    vantorel::parsePairStatusAnswer (text);
    vantorel::parseSessionContributorsAnswer (text);
    vantorel::parseAccountNamesAnswer (text);

    // The reading is stable: what it accepts, written out again, reads back to the same text.
    const auto parsed = vantorel::readJson (reinterpret_cast<const char*> (data), size, vantorel::maxAnswerBytes);
    if (! parsed.isVoid())
    {
        const auto written = vantorel::writeJson (parsed, true);
        const auto again = vantorel::readJson (written, vantorel::maxAnswerBytes * 8);
        FUZZ_CHECK (! again.isVoid());
        FUZZ_CHECK (vantorel::writeJson (again, true) == written);
    }
    return 0;
}
