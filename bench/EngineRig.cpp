#include "EngineRig.h"

#include "AlsaSeqSim.h"
#include "HidSim.h"

EngineRig::EngineRig()
    : controller (attachController())
{
    // The panel connects the outputs' routing to the saved setting when it
    // shows its controls; with the defaults, expression goes to "PavixExpOut".
    engine.midi.expOut = engine.theData.exprOut.get();
    engine.Connect (0);

    alsasim::clear();
}

EngineRig::~EngineRig()
{
    stopEngineThread();
}

int EngineRig::attachController()
{
    // Forgetting the previous rig's controller first keeps every rig's
    // controller at index 0 and the simulation's bookkeeping small.
    hidsim::reset();
    alsasim::reset();
    return hidsim::attach ("1");
}

//==============================================================================
void EngineRig::setPad (int pad, int value)
{
    hidsim::setPad (controller, pad, value);
}

void EngineRig::queueReport()
{
    hidsim::queueReport (controller);
}

int EngineRig::pendingReports() const
{
    return hidsim::pendingReports (controller);
}

void EngineRig::startEngineThread()
{
    engine.startThread();
}

void EngineRig::stopEngineThread()
{
    // As the panel stops it: ask, cut the current wait short, and wait.
    engine.signalThreadShouldExit();
    engine.notify();
    engine.waitForThreadToExit (2000);
}
