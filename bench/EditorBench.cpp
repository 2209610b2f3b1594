// What the editors cost the message thread: recomputing the line graph's
// curve table, painting the isomorphic editor and painting the whole window.
#include "BudgetShare.h"

#include "AlsaSeqSim.h"
#include "GuiTestSupport.h"
#include "HidSim.h"
#include "LineGraph.h"
#include "MainContentComponent.h"
#include "PavixData.h"

#include <benchmark/benchmark.h>

namespace
{
void recalcGraphMap (benchmark::State& state)
{
    LineGraph graph;
    graph.numNodes = (int) state.range (0);

    // Nodes spread over the whole pressure range on a rising zigzag, so every
    // segment has points to fill.
    for (int i = 0; i < graph.numNodes; ++i)
    {
        const auto x = (float) i / (float) (graph.numNodes - 1);
        graph.nodeArray[i] = {x * (float) CurveEditor::fullPressure, juce::jlimit (0.0f, 1.0f, x + (i % 2 == 0 ? 0.1f : -0.1f))};
    }

    BudgetShare share (BudgetShare::displayFrameSeconds);
    share.start();

    for (auto _ : state)
    {
        graph.recalcGraphMap();
        benchmark::DoNotOptimize (graph.graphMap[CurveEditor::fullPressure].get());
    }

    share.stop();
    state.counters["display_frame%"] = share.percentPer (state.iterations());
}

BENCHMARK (recalcGraphMap)->Name ("Editors/LineGraph/recalcGraphMap")->ArgName ("nodes")->Arg (LineGraph::minNodes)->Arg (5)->Arg (LineGraph::maxNodes);

/** Paints the component and its children into an image, as a repaint of the
    whole window area it covers would. */
void paintWhole (benchmark::State& state, juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);

    BudgetShare share (BudgetShare::displayFrameSeconds);
    share.start();

    for (auto _ : state)
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
    }

    share.stop();
    state.counters["display_frame%"] = share.percentPer (state.iterations());
}

void paintIsoEditor (benchmark::State& state)
{
    // The editor as the program holds it: owned by the settings model, with
    // its notes filled in and its LED view derived.
    PavixData data;
    data.isoEditor.setSize (800, 400);
    paintWhole (state, data.isoEditor);
}

BENCHMARK (paintIsoEditor)->Name ("Editors/IsoEditor/paint/800x400")->UseRealTime()->Unit (benchmark::kMicrosecond);

/** The live view while ten pads change every frame: the editor sees the
    change on its own timer, asks for the pads' areas to be repainted, and
    those areas are painted, as the window would paint them. Only the painting
    is timed; the wait for the editor's next look is not. */
void liveRepaintTenPads (benchmark::State& state)
{
    PavixData data;
    auto& editor = data.isoEditor;
    editor.setSize (800, 400);
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }

    auto* watcher = new RepaintWatcher();
    editor.setCachedComponentImage (watcher);
    // On screen: an editor that is not looks at nothing.
    const DesktopWindow window (editor);

    LivePlayState live;
    editor.showLivePlay (&live);

    BudgetShare share (BudgetShare::displayFrameSeconds);
    int frame = 0;

    for (auto _ : state)
    {
        // Ten pads of two rows, pressed harder and softer in turn, all sounding.
        ++frame;

        for (int i = 0; i < 10; ++i)
        {
            const auto pad = 16 + i;
            live.pressure[pad] = 40 + (frame * 37 + i * 23) % 200;
            live.note[pad] = 60 + i;
        }

        live.changed();
        watcher->areas.clear();

        if (! pumpMessagesUntil ([watcher]
                                 { return ! watcher->areas.empty(); }))
        {
            state.SkipWithError ("the editor asked for no repaint");
            break;
        }

        juce::RectangleList<int> repainted;

        for (auto area : watcher->areas)
            repainted.add (area.isEmpty() ? editor.getLocalBounds() : area);

        const auto started = std::chrono::steady_clock::now();
        share.start();

        {
            juce::Graphics g (image);
            g.reduceClipRegion (repainted);
            editor.paintEntireComponent (g, true);
        }

        share.stop();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime (seconds);
    }

    state.counters["display_frame%"] = share.percentPer (state.iterations());
    editor.showLivePlay (nullptr);
}

BENCHMARK (liveRepaintTenPads)->Name ("Editors/IsoEditor/liveRepaint/10pads")->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);

void paintMainWindow (benchmark::State& state)
{
    // No controller is attached, so the panel stays unconnected and no
    // engine thread competes with the painting.
    hidsim::reset();
    alsasim::reset();

    MainContentComponent panel;
    panel.engine.theData.editMode = (int) state.range (0);
    panel.showEditor();
    panel.setSize (1200, 1200);
    paintWhole (state, panel);
}

BENCHMARK (paintMainWindow)
    ->Name ("Editors/MainContentComponent/paint/1200x1200")
    ->ArgName ("editMode")
    ->Arg (MainContentComponent::lineGraphMode)
    ->Arg (MainContentComponent::isoLayoutMode)
    ->UseRealTime()
    ->Unit (benchmark::kMicrosecond);
} // namespace
