#include "PavixData.h"

#include <iostream>

PavixData::PavixData()
{
    isoEditor.owner = this;
    arbEditor.owner = this;
    activeNoteMap = isoEditor.isoNote;
    activeLedMode = &isoEditor.redAndYellowLEDs;

    // The panel puts its first curve editor in force before the engine can
    // run; starting from the line graph means a pad event can never meet a
    // missing curve whatever the order of start-up.
    activeCurve = &lineGraph;

    isoEditor.fillIsoNoteMap();
    heldPads.clear();
    heldPads.reserve (heldPadsCapacity);

    std::cout << "thedata constructed " << std::endl;
}

PavixData::~PavixData() = default;
