/*
 * Copies a rectangle of the desktop into a juce::Image through GDI. The screen's device context is
 * blitted into a 32-bit top-down DIB section. Its pixels are then copied one by one with alpha
 * forced opaque. If the DIB section can't be made, the image comes back cleared to transparent
 * black.
 */
#include "ScreenCapture.h"

#include <windows.h>

namespace vantorel::test
{

juce::Image captureScreen (juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    HDC screen = GetDC (nullptr);
    HDC memory = CreateCompatibleDC (screen);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = area.getWidth();
    info.bmiHeader.biHeight = -area.getHeight(); // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);

    if (bitmap != nullptr && bits != nullptr)
    {
        auto old = SelectObject (memory, bitmap);
        BitBlt (memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(), area.getY(), SRCCOPY);
        // GdiFlush makes the batched BitBlt finish writing before the bits are read through the
        // raw pointer.
        GdiFlush();
        const auto* pixels = static_cast<const juce::uint32*> (bits);
        // The top byte of a 32-bit BI_RGB pixel is unused, so ORing in 0xff000000 makes each pixel
        // opaque. The B, G, R byte order read as a 32-bit value matches the packed ARGB that
        // juce::Colour takes.
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour (pixels[y * area.getWidth() + x] | 0xff000000u));
        // The old bitmap is put back first, so the DIB section is no longer selected into the
        // memory DC when it is deleted.
        SelectObject (memory, old);
        DeleteObject (bitmap);
    }

    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return image;
}

} // namespace vantorel::test
