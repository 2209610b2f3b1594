// Test entry point: brings up JUCE's message manager (and, under a virtual X
// display, its windowing) so that timers, components and painting work in tests.
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
