// Test entry point: brings up JUCE's message manager (and, under a virtual X
// display, its windowing) so that timers, components and painting work in tests,
// and makes every JUCE assertion a test failure.
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
/**
    A JUCE assertion means the code broke one of JUCE's rules, even when the
    test's own checks still hold, so it fails the test that was running;
    except the few places listed in juce-assertions.supp, where JUCE itself
    asserts on a platform failure that a test simulates on purpose.

    Debug builds route assertions through juce::Logger (JUCE_LOG_ASSERTIONS),
    which lands here on whichever thread hit one: the message thread, the
    engine thread or a JUCE worker. The line is noted under a lock and the test
    fails when it ends, on the main thread, so an assertion on another thread
    never races the test's own reporting. One that fires outside any test (at
    start-up or shut-down) fails the whole run.
*/
class AssertionsFailTests : public juce::Logger,
                            public testing::EmptyTestEventListener
{
public:
    AssertionsFailTests()
    {
        std::ifstream list (PAVIXER_JUCE_ASSERTION_SUPPRESSIONS);

        if (! list)
        {
            std::cerr << "cannot read " << PAVIXER_JUCE_ASSERTION_SUPPRESSIONS << std::endl;
            std::abort();
        }

        for (std::string line, place; std::getline (list, line);)
            if (! line.empty() && line[0] != '#' && std::istringstream (line) >> place)
                tolerated.insert ("JUCE Assertion failure in " + place);
    }

    /** The assertions noted outside any test: between tests, and since the
        last test ended. */
    std::vector<std::string> takeOutsideTests()
    {
        auto taken = std::move (outsideTests);
        outsideTests.clear();

        for (auto& line : take())
            taken.push_back (std::move (line));

        return taken;
    }

private:
    void logMessage (const juce::String& message) override
    {
        // Printed as JUCE prints a message when no logger is set.
        std::cerr << message << std::endl;

        if (message.startsWith ("JUCE Assertion failure") && tolerated.count (message.toStdString()) == 0)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            assertions.push_back (message.toStdString());
        }
    }

    /** The assertions noted since the last call. */
    std::vector<std::string> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto taken = std::move (assertions);
        assertions.clear();
        return taken;
    }

    void OnTestStart (const testing::TestInfo&) override
    {
        for (auto& line : take())
            outsideTests.push_back (std::move (line));
    }

    void OnTestEnd (const testing::TestInfo&) override
    {
        // Listeners hear of a test's end before the result is printed, while
        // the test is still the current one, so this failure is its own.
        for (const auto& line : take())
            ADD_FAILURE() << line;
    }

    std::set<std::string> tolerated;
    std::mutex mutex;
    std::vector<std::string> assertions;

    /** Main thread only: gtest calls its listeners there. */
    std::vector<std::string> outsideTests;
};

/**
    Each test starts as it would in a process of its own (as ctest runs it),
    whatever ran before it in this one. Two things would otherwise carry over:

    - A test that closes the main window ends the program, and from then on
      JUCE's message manager drops every message posted to it (timers, async
      calls, repaints). A process would end there; here JUCE is shut down and
      brought up afresh, so the next test has a message loop that works.
    - Closing the last MIDI input only asks JUCE's ALSA input thread to stop.
      Once JUCE's sequencer client outlives its ports (it keeps itself for good
      after a port it could not create, which the port-failure tests provoke),
      an input opened while that thread is still winding down finds it running,
      does not start it again, and hears nothing once it has gone. So the next
      test begins only when the thread has ended.

    gtest tells listeners of a test's end after its fixture is gone.
*/
class EveryTestStartsClean : public testing::EmptyTestEventListener
{
    void OnTestEnd (const testing::TestInfo&) override
    {
        if (const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
            messages != nullptr && messages->hasStopMessageBeenSent())
        {
            juce::shutdownJuce_GUI();
            juce::initialiseJuce_GUI();
        }

        // It polls with a short timeout, so it ends within moments of being
        // asked; the bound only keeps an input left open from stalling the run.
        const auto end = juce::Time::getMillisecondCounter() + 2000;

        while (midiInputThreadMayRun() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);
    }

    /** Threads are told apart by the name JUCE gives them, as ps shows it. A
        thread started a moment ago may not have taken its name yet and still
        bears the name of the main thread that started it: it may be the input
        thread, already told to stop before it got going. */
    static bool midiInputThreadMayRun()
    {
        const auto nameOf = [] (const std::filesystem::path& task)
        {
            std::string name;
            std::getline (std::ifstream (task / "comm"), name);
            return name;
        };

        const std::filesystem::path tasks ("/proc/self/task");
        const auto mainThread = tasks / std::to_string (getpid());
        const auto mainName = nameOf (mainThread);
        std::error_code error;

        for (const auto& task : std::filesystem::directory_iterator (tasks, error))
        {
            const auto name = nameOf (task.path());

            if (name == "JUCE MIDI Input" || (name == mainName && task.path() != mainThread))
                return true;
        }

        return false;
    }
};
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    // gtest owns its listeners; the logger is uninstalled before main ends.
    auto* assertionsFailTests = new AssertionsFailTests();
    testing::UnitTest::GetInstance()->listeners().Append (assertionsFailTests);
    testing::UnitTest::GetInstance()->listeners().Append (new EveryTestStartsClean());
    juce::Logger::setCurrentLogger (assertionsFailTests);

    auto result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::Logger::setCurrentLogger (nullptr);

    const auto outsideTests = assertionsFailTests->takeOutsideTests();

    for (const auto& line : outsideTests)
        std::cerr << "FAILED: a JUCE assertion outside any test: " << line << std::endl;

    return outsideTests.empty() ? result : 1;
}
