// The embedded faces answer "Montserrat" and "Montserrat Light"; the newest editor's look-and-feel is the
// default while it is open.
#include "editor/VantorelEditor.h"
#include "lookandfeel/AppLookAndFeel.h"
#include "support/EditorProbe.h"

#include <gtest/gtest.h>

using vantorel::test::probe;

namespace
{
enum class Answer
{
    regular,
    bold,
    light,
    base
};

// Matches by pointer identity against the three face members. The null check runs first, so once a
// test has set a member to nullptr, a null result reads as base instead of matching that member.
Answer answerOf (AppLookAndFeel& lnf, const juce::Font& font)
{
    const auto face = lnf.getTypefaceForFont (font);
    if (face == nullptr)
        return Answer::base;
    if (face == lnf.regularTypeface)
        return Answer::regular;
    if (face == lnf.boldTypeface)
        return Answer::bold;
    if (face == lnf.lightTypeface)
        return Answer::light;
    return Answer::base;
}

// Checks only the type of the current default, so it is false while any AppLookAndFeel is
// installed as the default.
bool defaultIsAnAppLookAndFeel()
{
    return dynamic_cast<AppLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr;
}
} // namespace

// Regular and bold share the family name and differ only in style. Regular must be a different
// object from both bold and light, so a style mix-up would show as a pointer match.
TEST (AppLookAndFeel, EmbeddedFacesLoad)
{
    AppLookAndFeel lnf;
    ASSERT_NE (lnf.regularTypeface, nullptr);
    ASSERT_NE (lnf.boldTypeface, nullptr);
    ASSERT_NE (lnf.lightTypeface, nullptr);
    EXPECT_EQ (lnf.regularTypeface->getName(), "Montserrat");
    EXPECT_EQ (lnf.boldTypeface->getName(), "Montserrat");
    EXPECT_EQ (lnf.boldTypeface->getStyle(), "Bold");
    EXPECT_NE (lnf.regularTypeface, lnf.boldTypeface);
    EXPECT_NE (lnf.regularTypeface, lnf.lightTypeface);
}

TEST (AppLookAndFeel, ResolvesFontsByNameAndStyle)
{
    AppLookAndFeel lnf;
    struct Case
    {
        const char* name;
        int style;
        Answer expected;
    };
    // Italic is ignored: bold|italic answers like bold. The light family answers light whatever
    // the style. Names match case-sensitively, so a wrong-cased name goes to the base class.
    const Case cases[] = {
        { "Montserrat", juce::Font::plain, Answer::regular },
        { "Montserrat", juce::Font::bold, Answer::bold },
        { "Montserrat", juce::Font::italic, Answer::regular },
        { "Montserrat", juce::Font::bold | juce::Font::italic, Answer::bold },
        { "Montserrat Light", juce::Font::plain, Answer::light },
        { "Montserrat Light", juce::Font::bold, Answer::light },
        { "montserrat", juce::Font::bold, Answer::base },
        { "MONTSERRAT", juce::Font::plain, Answer::base },
        { "Montserrat light", juce::Font::plain, Answer::base },
    };
    for (const auto& c : cases)
        EXPECT_EQ (answerOf (lnf, juce::Font (c.name, 12.0f, c.style)), c.expected) << c.name << " " << c.style;
}

// Names the look-and-feel does not claim, including a wrong-cased one, must resolve the same way a
// plain LookAndFeel_V4 does. Name and style are compared, not pointers, because the two calls need
// not return the same object.
TEST (AppLookAndFeel, OtherNamesGetTheBaseClassAnswer)
{
    AppLookAndFeel lnf;
    juce::LookAndFeel_V4 base;
    for (const auto* name : { "montserrat", "DejaVu Sans" })
    {
        const juce::Font font (name, 12.0f, juce::Font::bold);
        const auto ours = lnf.getTypefaceForFont (font);
        const auto theirs = base.getTypefaceForFont (font);
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (theirs, nullptr);
        EXPECT_EQ (ours->getName(), theirs->getName()) << name;
        EXPECT_EQ (ours->getStyle(), theirs->getStyle()) << name;
    }
}

// Nulling is cumulative. Without bold, a bold request gets regular. Without light, a light request
// goes straight to base, not to regular. With regular gone as well, plain and bold both go to
// base, since all three members are null by then.
TEST (AppLookAndFeel, FacesThatFailedToLoadFallBack)
{
    AppLookAndFeel lnf;
    lnf.boldTypeface = nullptr;
    EXPECT_EQ (answerOf (lnf, juce::Font ("Montserrat", 12.0f, juce::Font::bold)), Answer::regular);

    lnf.lightTypeface = nullptr;
    EXPECT_EQ (answerOf (lnf, juce::Font ("Montserrat Light", 12.0f, juce::Font::plain)), Answer::base);

    lnf.regularTypeface = nullptr;
    EXPECT_EQ (answerOf (lnf, juce::Font ("Montserrat", 12.0f, juce::Font::plain)), Answer::base);
    EXPECT_EQ (answerOf (lnf, juce::Font ("Montserrat", 12.0f, juce::Font::bold)), Answer::base);
}

// Each new editor installs its own look-and-feel as the default. Closing an older editor must
// leave the newer one's in place, and closing the last one leaves a default that is not an
// AppLookAndFeel.
TEST (DefaultLookAndFeel, ClosingTheOlderEditorKeepsTheNewerOnesInstalled)
{
    VantorelProcessor first, second;
    auto a = std::make_unique<VantorelEditor> (first);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &probe (*a).appLookAndFeel());
    auto b = std::make_unique<VantorelEditor> (second);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &probe (*b).appLookAndFeel());

    a.reset();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &probe (*b).appLookAndFeel());

    b.reset();
    EXPECT_FALSE (defaultIsAnAppLookAndFeel());
}

TEST (DefaultLookAndFeel, ClosingTheNewestEditorResetsEvenWithAnotherOpen)
{
    VantorelProcessor first, second;
    auto a = std::make_unique<VantorelEditor> (first);
    auto b = std::make_unique<VantorelEditor> (second);

    // Closing the newest editor resets the default outright; it does not hand it back to a, which
    // is still open.
    b.reset();
    EXPECT_FALSE (defaultIsAnAppLookAndFeel());

    a.reset();
    EXPECT_FALSE (defaultIsAnAppLookAndFeel());
}

TEST (DefaultLookAndFeel, AnOpenEditorResolvesMontserratEvenAfterAnEarlierFallback)
{
    // Resolved with no editor open, "Montserrat" gets a fallback face that JUCE then caches by name.
    // Fonts are built afresh each time: copies share their resolved typeface.
    const auto bold = [] { return juce::Font ("Montserrat", 12.0f, juce::Font::bold); };
    ASSERT_NE (bold().getTypefacePtr(), nullptr);

    VantorelProcessor processor;
    auto editor = std::make_unique<VantorelEditor> (processor);
    // The same name and style must now reach the editor's bold face, so the fallback cached before
    // the editor opened may not be reused.
    EXPECT_EQ (bold().getTypefacePtr(), probe (*editor).appLookAndFeel().boldTypeface);
    EXPECT_EQ (juce::Font ("Montserrat Light", 12.0f, juce::Font::plain).getTypefacePtr(),
               probe (*editor).appLookAndFeel().lightTypeface);
}
