// The main view in the states a user meets most.
#include "Screenshots.h"

#include "editor/VantorelEditor.h"
#include "support/EditorProbe.h"

namespace
{
using vantorel::screenshots::Registration;
using vantorel::screenshots::Shot;
using vantorel::test::probe;

/** A processor with a fixed session code and an editor over it; `setUp` arranges the state to show. */
juce::Image mainView (const std::function<void (VantorelProcessor&, VantorelEditor&)>& setUp)
{
    // Each shot builds a fresh processor with the same session code, so pictures differ only by
    // what setUp changes. The editor is built after the account fields are reset and before setUp
    // runs, so setUp can change both. The processor outlives the editor because it is declared
    // first.
    VantorelProcessor processor;
    processor.corvaleSessionId = "K7QX2M";
    // The account store of the machine must not leak into the pictures.
    processor.accountIds.clear();
    processor.isAccountConnected = false;
    VantorelEditor editor (processor);
    setUp (processor, editor);
    return vantorel::screenshots::snapshot (editor);
}

// The connected flag follows the list: an empty list leaves the processor shown as disconnected.
void connect (VantorelProcessor& p, const juce::StringArray& ids)
{
    p.accountIds = ids;
    p.isAccountConnected = ! ids.isEmpty();
}

// These set the editor's attached-file fields directly through probe, so the shown name and path
// come only from these strings.
void attach (VantorelEditor& e)
{
    probe (e).isFileAttached() = true;
    probe (e).sessionFileName() = "Night Drive v3.als";
    probe (e).selectedFilePath() = "/Users/sam/Music/Night Drive v3 Project/Night Drive v3.als";
}

/** A stand-in for the service's QR picture: a checker pattern. */
juce::Image fakeQR()
{
    // Each pixel is one module, and the seed is fixed, so the pattern repeats from run to run.
    // Unlike the dialog's picture, it has no corner squares.
    juce::Image image (juce::Image::RGB, 29, 29, true);
    juce::Random random (7);
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 29; ++x)
            image.setPixelAt (x, y, random.nextBool() ? juce::Colours::black : juce::Colours::white);
    return image;
}

const Registration shots ({
    Shot{ "main-nothing-attached", [] { return mainView ([] (VantorelProcessor&, VantorelEditor&) {}); } },
    Shot{ "main-attached-connected",
          []
          {
              return mainView (
                  [] (VantorelProcessor& p, VantorelEditor& e)
                  {
                      connect (p, { "acct-7f3a9c21d0e4" });
                      p.accountDisplayNames["acct-7f3a9c21d0e4"] = "Sam Rivera";
                      attach (e);
                      probe (e).autoNotarizeEnabled() = true;
                      probe (e).notarizationStatus() = 2;
                      probe (e).notarizationCount() = 3;
                      // A fixed time, built in local time, keeps the shown timestamp the same from
                      // run to run instead of following the clock.
                      probe (e).lastNotarizationTimeMs() = juce::Time (2025, 2, 5, 14, 7, 0, 0, true).toMilliseconds();
                      // The picture is given the processor's own session id.
                      probe (e).setSessionQrPicture (fakeQR(), p.corvaleSessionId);
                  });
          } },
    Shot{ "main-pending",
          []
          {
              return mainView (
                  [] (VantorelProcessor& p, VantorelEditor& e)
                  {
                      connect (p, { "acct-7f3a9c21d0e4" });
                      attach (e);
                      probe (e).autoNotarizeEnabled() = true;
                      probe (e).notarizationStatus() = 1;
                  });
          } },
    Shot{ "main-failed-with-count",
          []
          {
              return mainView (
                  [] (VantorelProcessor& p, VantorelEditor& e)
                  {
                      connect (p, { "acct-7f3a9c21d0e4" });
                      attach (e);
                      probe (e).notarizationStatus() = -1;
                      probe (e).notarizationCount() = 4;
                  });
          } },
    Shot{ "main-six-accounts",
          []
          {
              return mainView (
                  [] (VantorelProcessor& p, VantorelEditor& e)
                  {
                      // This list mixes an account with a display name, one with an alias, ones
                      // with neither, a long id and an over-long display name. The panel's
                      // handling of each therefore appears in one picture.
                      connect (p, { "acct-1", "acct-2", "acct-3f0c9d8e7b6a5", "acct-4", "acct-5", "acct-6" });
                      p.accountDisplayNames["acct-1"] = "Sam Rivera";
                      p.accountAliases["acct-2"] = "mika";
                      p.accountDisplayNames["acct-4"] = "A display name far too long for the panel";
                      attach (e);
                      probe (e).notarizationStatus() = 0;
                      probe (e).notarizationCount() = 2;
                  });
          } },
    Shot{ "main-code-copied",
          []
          {
              return mainView (
                  [] (VantorelProcessor& p, VantorelEditor& e)
                  {
                      connect (p, { "acct-7f3a9c21d0e4" });
                      attach (e);
                      probe (e).codeCopied() = true;
                  });
          } },
    Shot{ "main-contributors-changed",
          []
          {
              return mainView (
                  [] (VantorelProcessor& p, VantorelEditor& e)
                  {
                      connect (p, { "acct-1", "acct-2" });
                      p.accountDisplayNames["acct-1"] = "Sam Rivera";
                      p.accountDisplayNames["acct-2"] = "Mika Okafor";
                      // This flag is set on the processor, not through the editor probe.
                      p.contributorsChanged = true;
                      attach (e);
                      probe (e).autoNotarizeEnabled() = true;
                      probe (e).notarizationStatus() = 2;
                      probe (e).notarizationCount() = 5;
                      probe (e).lastNotarizationTimeMs() = juce::Time (2025, 2, 5, 14, 7, 0, 0, true).toMilliseconds();
                  });
          } },
});
} // namespace
