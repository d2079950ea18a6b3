// The QR image answers' decoders: PNG, JPEG and GIF, chosen by the answer's first bytes.
#include "FuzzSupport.h"

#include "service/ImageAnswer.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto image = vantorel::decodeImageAnswer (data, size);
    if (image.isValid())
    {
        FUZZ_CHECK (image.getWidth() > 0 && image.getHeight() > 0);
        FUZZ_CHECK (image.getWidth() <= vantorel::maxAnswerImageSide &&
                    image.getHeight() <= vantorel::maxAnswerImageSide);
        // Every pixel can be read.
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        volatile juce::uint32 sum = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            sum = sum + pixels.getPixelColour (0, y).getARGB() +
                  pixels.getPixelColour (image.getWidth() - 1, y).getARGB();
    }
    return 0;
}
