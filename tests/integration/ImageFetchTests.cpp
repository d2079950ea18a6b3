// Fetching a picture from the fake service: only a well-formed PNG within the limits becomes an image.
#include "service/ImageAnswer.h"
#include "service/ServiceEndpoints.h"
#include "support/FakeCorvaleService.h"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
// Builds a 4×3 ARGB image filled with one colour and PNG-encodes it in memory, so the test can
// check that size and colour survive decoding.
juce::MemoryBlock pngOf (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 4, 3, false);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}
} // namespace

class ImageFetch : public FakeServiceTest
{
};

TEST_F (ImageFetch, PngAnswerBecomesAnImage)
{
    service.on ("GET", "/api/qr/connect", Reply::bytes (pngOf (juce::Colour (0xff2050a0))));
    const auto image = fetchImage (endpoints::sessionQrImage (service.baseUrl(), "ABC234", "p-1"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 4);
    EXPECT_EQ (image.getHeight(), 3);
    // Pixel (3, 2) is the bottom-right corner. The colour is fully opaque, so its ARGB value
    // should come back unchanged through PNG.
    EXPECT_EQ (image.getPixelAt (3, 2).getARGB(), 0xff2050a0u);
    // The code and pairing id travel as the code and pair query parameters, in that order.
    EXPECT_EQ (service.requests().at (0).query, "code=ABC234&pair=p-1");
}

TEST_F (ImageFetch, AnythingElseGivesAnInvalidImage)
{
    auto png = pngOf (juce::Colours::white);
    // Keeps only the first half of a valid PNG, so the header is right but the image data ends
    // early.
    juce::MemoryBlock cut (png.getData(), png.getSize() / 2);

    struct Case
    {
        const char* name;
        Reply reply;
    };
    // Each case is an answer other than a complete PNG within the cap. The last is one byte over
    // maxAnswerBytes.
    const Case cases[] = {
        { "garbage", Reply::garbage() },
        { "JSON", Reply::json (std::string (R"({"success":true})")) },
        { "empty", Reply::bytes ({}) },
        { "cut PNG", Reply::bytes (cut) },
        { "over the size cap", Reply::huge (maxAnswerBytes + 1) },
    };
    for (const auto& c : cases)
    {
        service.on ("GET", "/qr.png", c.reply);
        // The case name is streamed into the failure message so a failing case identifies itself.
        EXPECT_FALSE (fetchImage (endpoints::qrCodeImage (service.baseUrl() + "/qr.png")).isValid()) << c.name;
    }
    // One request per case shows that every case reached the service and failed on its answer, not
    // before sending.
    EXPECT_EQ (service.requestCount(), std::size (cases));
}

TEST_F (ImageFetch, NoServerOrRefusedAddressGivesAnInvalidImage)
{
    // Starting and destroying a service leaves a base URL whose port nothing listens on.
    auto gone = std::make_unique<FakeCorvaleService>();
    const auto deadUrl = gone->baseUrl() + "/qr.png";
    gone.reset();
    EXPECT_FALSE (fetchImage (endpoints::qrCodeImage (deadUrl)).isValid());

    // A local file named by an answer is never opened.
    const auto local = juce::File::createTempFile ("qr.png");
    ASSERT_TRUE (local.replaceWithData (pngOf (juce::Colours::red).getData(), pngOf (juce::Colours::red).getSize()));
    // A file: URL to a valid PNG on disk still yields an invalid image.
    EXPECT_FALSE (fetchImage (endpoints::qrCodeImage (juce::URL (local).toString (false))).isValid());
    local.deleteFile();
}
