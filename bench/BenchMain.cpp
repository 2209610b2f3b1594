// Entry point of the benchmarks: brings up JUCE (message manager, fonts and,
// under a display, windowing) around Google Benchmark's own runner.
#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <iostream>

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // The program writes developer trace lines to standard output as engines,
    // editors and outputs are built; between the result lines they would only
    // be noise. The results go to the real standard output, the traces nowhere.
    std::ostream results (std::cout.rdbuf());
    std::cout.rdbuf (nullptr);

    benchmark::ConsoleReporter reporter (benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream (&results);
    reporter.SetErrorStream (&std::cerr);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::RunSpecifiedBenchmarks (&reporter);
    }

    benchmark::Shutdown();
    std::cout.rdbuf (results.rdbuf());
    std::cout.clear();
    return 0;
}
