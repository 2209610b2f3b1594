#include "TraceOutput.h"

#include <iostream>

namespace
{
TraceOutput::EarlierLines* earlierLines = nullptr;
}

void TraceOutput::printLine (const juce::String& line)
{
    if (earlierLines != nullptr)
        earlierLines->printEarlierLines();

    std::cout << line << std::endl;
}

void TraceOutput::printText (const char* text)
{
    std::cout << text << std::flush;
}

void TraceOutput::setEarlierLines (EarlierLines* source)
{
    earlierLines = source;
}

TraceOutput::EarlierLines* TraceOutput::getEarlierLines()
{
    return earlierLines;
}
