#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vantorel::screenshots
{

/** One picture: a name for the file and a function that renders it. */
struct Shot
{
    juce::String name;
    std::function<juce::Image()> render;
};

/** Each view's file adds its shots through a static Registration. */
std::vector<Shot>& registry();

struct Registration
{
    explicit Registration (std::vector<Shot> shots);
};

/** Renders a component (and its children) into an ARGB image of its own size. */
juce::Image snapshot (juce::Component& component);

} // namespace vantorel::screenshots
