// Opening and closing editors over and over, the way hosts do, with real timers and posted callbacks.
#include "editor/VantorelEditor.h"
#include "support/EditorProbe.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using vantorel::test::probe;

namespace
{
// Paints the whole component offscreen so the paint code runs without a visible window; callers
// discard the image.
juce::Image paintOnce (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// Used after every close to check that no AppLookAndFeel is left installed as the global default.
bool defaultIsAnAppLookAndFeel()
{
    return dynamic_cast<AppLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr;
}
} // namespace

TEST (EditorLifetime, OpenAndCloseManyTimesThroughTheHostPath)
{
    VantorelProcessor processor;
    int touchedAfterClose = 0, skipped = 0;

    for (int round = 0; round < 40; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ASSERT_EQ (processor.getActiveEditor(), editor.get());
        auto* ours = dynamic_cast<VantorelEditor*> (editor.get());
        ASSERT_NE (ours, nullptr);
        // Each round's editor must see the count the previous editor left: round 0 sees 0 and sets
        // 1, and the close writes it back, so the total ends at 40.
        EXPECT_EQ (probe (*ours).notarizationCount(), round);

        ours->timerCallback();
        paintOnce (*ours);
        probe (*ours).notarizationCount() = round + 1;

        // A step posted by a worker, arriving after the editor has gone.
        juce::MessageManager::callAsync (
            [alive = probe (*ours).poster(), ours, &touchedAfterClose, &skipped]
            {
                if (! alive.isOpen())
                {
                    ++skipped;
                    return;
                }
                probe (*ours).codeCopied() = true;
                ++touchedAfterClose;
            });

        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
        EXPECT_FALSE (defaultIsAnAppLookAndFeel());
    }

    EXPECT_TRUE (vantorel::test::pumpUntil ([&] { return skipped == 40; }));
    EXPECT_EQ (touchedAfterClose, 0);
    EXPECT_EQ (processor.notarizationCount, 40);
}

TEST (EditorLifetime, InterleavedEditorsOfTwoInstances)
{
    VantorelProcessor first, second;
    std::unique_ptr<VantorelEditor> a, b;

    for (int round = 0; round < 20; ++round)
    {
        a = std::make_unique<VantorelEditor> (first);
        b.reset();
        // While a lives, the default is a's look and feel. After a closes it must switch to b's,
        // and to none once b closes too.
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &probe (*a).appLookAndFeel());
        b = std::make_unique<VantorelEditor> (second);
        a->timerCallback();
        b->timerCallback();
        paintOnce (*a);
        paintOnce (*b);
        a.reset();
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &probe (*b).appLookAndFeel());
    }
    b.reset();
    EXPECT_FALSE (defaultIsAnAppLookAndFeel());
}

TEST (EditorLifetime, RealTimersRunUntilTheEditorCloses)
{
    VantorelProcessor processor;
    processor.isAccountConnected = true;
    for (int round = 0; round < 3; ++round)
    {
        auto editor = std::make_unique<VantorelEditor> (processor);
        // Set after construction so that the running timer, not the constructor, has to take the
        // value from the mailbox and clear it.
        processor.backgroundNotarizationStatus = -1;
        // The 250 ms timer takes the mailbox by itself.
        EXPECT_TRUE (vantorel::test::pumpUntil ([&] { return probe (*editor).notarizationStatus() == -1; }, 2000));
        EXPECT_EQ (processor.backgroundNotarizationStatus, 0);
        EXPECT_GE (probe (*editor).contributorRefreshTicks(), 1);
        editor.reset();
        // Lets work posted by the closed editor drain before the next round opens another.
        vantorel::test::pumpFor (30);
    }
}
