// Writes one PNG per registered shot into the folder given on the command line.
#include "Screenshots.h"

#include <iostream>

namespace vantorel::screenshots
{
// The function-local static is built on first call. Registrations in other files that run during
// static initialisation therefore find it ready, whatever order those files initialise in.
std::vector<Shot>& registry()
{
    static std::vector<Shot> shots;
    return shots;
}

Registration::Registration (std::vector<Shot> shots)
{
    for (auto& s : shots)
        registry().push_back (std::move (s));
}

juce::Image snapshot (juce::Component& component)
{
    // jmax keeps a zero-sized component from asking for an empty image: a 0 by 0 component yields
    // a 1 by 1 transparent image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}
} // namespace vantorel::screenshots

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: vantorel_screenshots OUTPUT_FOLDER\n";
        return 2;
    }

    // JUCE is initialised before any shot renders, since rendering happens only in this loop.
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative argument resolves against the working directory. If the folder cannot be created,
    // each shot fails at opening its file.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    int failures = 0;
    for (auto& shot : vantorel::screenshots::registry())
    {
        const auto image = shot.render();
        const auto file = folder.getChildFile (shot.name + ".png");
        // FileOutputStream appends to an existing file, so the old PNG is deleted first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        // An invalid image, a failed open or a failed write counts one failure and the loop goes
        // on. Any failure makes the exit code 1, while a usage error gives 2.
        if (! image.isValid() || ! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "failed: " << shot.name << "\n";
            ++failures;
            continue;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return failures == 0 ? 0 : 1;
}
