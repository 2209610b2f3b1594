#pragma once

#include "MyPavix.h"

/**
    The engine as the program runs it, playing a simulated controller.

    It is built the way the main panel builds it: default settings, the
    isomorphic layout and the line graph's curve in force, the expression
    routing flag of the outputs following the settings, and the controller
    connected. The controller keeps its sensors as the program would see them
    on the wire: pads are set with setPad() and reach the engine only in a
    report queued with queueReport().

    A rig owns the process's simulated controller and its device list, so only
    one may exist at a time.
*/
class EngineRig
{
public:
    EngineRig();
    ~EngineRig();

    /** Sets the pressure one pad reports from now on, as the controller measures it (0-255). */
    void setPad (int pad, int value);

    /** Makes one report of the current sensors readable to the next poll pass. */
    void queueReport();

    /** Reports queued and not yet read by a pass. */
    int pendingReports() const;

    void startEngineThread();
    void stopEngineThread();

    //==============================================================================
    const int controller;
    MyPavix engine;

private:
    static int attachController();

    JUCE_DECLARE_NON_COPYABLE (EngineRig)
};
