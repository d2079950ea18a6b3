// The four dialogs in representative states, rendered from their content components.
#include "Screenshots.h"

#include "dialogs/CustomDialogWindow.h"
#include "dialogs/QRPairingDialogWindow.h"
#include "dialogs/SessionCodeDialogWindow.h"
#include "dialogs/UnifiedConnectDialogWindow.h"
#include "lookandfeel/AppLookAndFeel.h"

namespace vantorel::screenshots
{
namespace
{
/** The embedded fonts resolve only while an AppLookAndFeel is the default. */
struct WithAppLookAndFeel
{
    // The constructor body runs after the member is built, so the default points at a live object.
    // The destructor body runs before the member is destroyed, so the default is cleared while the
    // object still exists and never points at a destroyed one.
    WithAppLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~WithAppLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    AppLookAndFeel lookAndFeel;
};

/** A stand-in QR picture: a checkerboard of modules with the three finder squares. */
juce::Image fakeQR (int size)
{
    // The image is cut into a 25 by 25 grid of square modules, each m pixels wide: size 400 gives
    // m = 16, and size 150 gives m = 6. The seed is fixed, so the pattern is the same on every
    // run.
    juce::Image image (juce::Image::RGB, size, size, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    const int modules = 25;
    const float m = (float) size / (float) modules;
    juce::Random random (42);
    g.setColour (juce::Colours::black);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (random.nextBool())
                g.fillRect ((float) x * m, (float) y * m, m, m);
    // The corners sit at module 0 and at module 25 - 7 = 18. Each corner is a 7-module black
    // square, then a white square inset by one module, then a black square inset by two. They are
    // drawn after the random modules, so they cover whatever lies underneath.
    for (auto corner :
         { juce::Point<int> (0, 0), juce::Point<int> (modules - 7, 0), juce::Point<int> (0, modules - 7) })
    {
        const auto r = juce::Rectangle<float> ((float) corner.x * m, (float) corner.y * m, 7 * m, 7 * m);
        g.setColour (juce::Colours::black);
        g.fillRect (r);
        g.setColour (juce::Colours::white);
        g.fillRect (r.reduced (m));
        g.setColour (juce::Colours::black);
        g.fillRect (r.reduced (2 * m));
    }
    return image;
}

// The look and feel is declared before the content. The content is therefore built after the
// default is set and destroyed before it is cleared, and the snapshot is taken while both are
// alive.
template <typename Content, typename... Args>
juce::Image renderContent (Args&&... args)
{
    WithAppLookAndFeel lookAndFeel;
    Content content (std::forward<Args> (args)...);
    return snapshot (content);
}

// Passing an empty code gives the no-code shot, and secondButton gives the two-button one. The
// look and feel scoping is the same as in renderContent.
juce::Image messageDialog (const juce::String& code, bool secondButton)
{
    WithAppLookAndFeel lookAndFeel;
    CustomDialogContent content ("Add Account",
                                 "Enter this code in the Corvale Catalog to connect your account.\n\n"
                                 "Waiting for account connection...",
                                 code, secondButton, "Cancel");
    return snapshot (content);
}

// These are the lists UnifiedConnectDialogContent takes. A default-built Contributors has every
// list and map empty, which is what the zero-contributor shot passes.
struct Contributors
{
    juce::StringArray local, sessionOnly, saved, primaries, owners;
    UnifiedConnectDialogContent::StringMap aliases, names;
    UnifiedConnectDialogContent::RolesMap roles;
};

// acct-mira is both local and saved. The two local and two session-only ids give four distinct
// rows' worth of accounts, and only some of them have a display name, an alias or roles.
Contributors fourContributors()
{
    Contributors c;
    c.local = { "acct-7f3a9c21d4e85b60aa12", "acct-mira" };
    c.sessionOnly = { "acct-jonas", "acct-5be0c7f4192d3e88ffab" };
    c.saved = { "acct-mira" };
    c.primaries = { "acct-7f3a9c21d4e85b60aa12", "acct-jonas" };
    c.owners = { "acct-7f3a9c21d4e85b60aa12" };
    c.names = { { "acct-mira", "Mira Okafor" }, { "acct-jonas", "Jonas Lindqvist" } };
    c.aliases = { { "acct-mira", "mira" } };
    c.roles = { { "acct-7f3a9c21d4e85b60aa12", { "Producer", "Mix Engineer" } },
                { "acct-mira", { "Songwriter" } },
                { "acct-jonas", { "Vocalist", "Lyricist" } } };
    return c;
}

// The view-all click runs first, so openRow indexes the dropdown buttons as they stand after it.
// openRow is not checked against the number of buttons, so a caller must pass a valid row. Passing
// -1 opens none. Entries that are not Buttons are skipped by the cast.
juce::Image contributorDialog (const Contributors& c, int openRow, bool showAll)
{
    WithAppLookAndFeel lookAndFeel;
    UnifiedConnectDialogContent content ("K7M2QX", c.local, c.sessionOnly, c.saved, c.primaries, c.owners, c.aliases,
                                         c.names, c.roles, {}, {}, {}, {}, {}, {}, {});
    if (showAll)
        content.viewAllButton.onClick();
    if (openRow >= 0)
        if (auto* button = dynamic_cast<juce::Button*> (content.rowDropdownButtons[openRow]))
            button->onClick();
    return snapshot (content);
}

// One local account is both owner and primary and has a role. The session-only account has no
// role.
Contributors twoContributors()
{
    Contributors c;
    c.local = { "acct-mira" };
    c.sessionOnly = { "acct-jonas" };
    c.owners = { "acct-mira" };
    c.primaries = { "acct-mira" };
    c.names = { { "acct-mira", "Mira Okafor" }, { "acct-jonas", "Jonas Lindqvist" } };
    c.roles = { { "acct-mira", { "Producer" } } };
    return c;
}

// This object is built during static initialisation and only stores the lambdas. Each picture is
// rendered later, when main calls render after JUCE is initialised.
const Registration shots ({
    { "dialog-message-code", [] { return messageDialog ("K7M2QX", false); } },
    { "dialog-message-nocode", [] { return messageDialog ({}, false); } },
    { "dialog-message-two-buttons", [] { return messageDialog ("K7M2QX", true); } },
    { "dialog-qr-large", [] { return renderContent<QRPairingDialogContent> (fakeQR (400), "K7M2QX", nullptr); } },
    { "dialog-qr-small", [] { return renderContent<QRPairingDialogContent> (fakeQR (150), "K7M2QX", nullptr); } },
    { "dialog-qr-none", [] { return renderContent<QRPairingDialogContent> (juce::Image(), "K7M2QX", nullptr); } },
    { "dialog-session-code", [] { return renderContent<SessionCodeDialogContent> ("k7m2qx", nullptr, nullptr); } },
    { "dialog-contributors-0", [] { return contributorDialog ({}, -1, false); } },
    { "dialog-contributors-2", [] { return contributorDialog (twoContributors(), -1, false); } },
    { "dialog-contributors-4", [] { return contributorDialog (fourContributors(), -1, false); } },
    { "dialog-contributors-4-open-session-only", [] { return contributorDialog (fourContributors(), 1, false); } },
    { "dialog-contributors-4-view-all-open-local", [] { return contributorDialog (fourContributors(), 2, true); } },
    { "dialog-contributors-4-view-all", [] { return contributorDialog (fourContributors(), -1, true); } },
});
} // namespace
} // namespace vantorel::screenshots
