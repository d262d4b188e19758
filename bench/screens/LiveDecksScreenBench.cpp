// Cost of one 16 ms tick of the Live decks screen without painting, both decks
// playing: the tick's count and the work it does while the screen shows (the
// strip's repaint request and both panels' refresh), run back to back with no
// message dispatch between them, so nothing is drawn. Goal on one core: under 1 ms.

#include "support/BenchLibrary.h"
#include "support/BenchSupport.h"

#include "engine/DeckEngine.h"
#include "screens/decks/LiveDecksScreen.h"



int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto data = orvantis::bench::dataFolder ("live decks screen");
    if (data == juce::File())
        return 1;

    const juce::String ids[] = { "BENCH-A", "BENCH-B" };
    juce::Array<juce::var> tracks;
    for (int k = 0; k < 2; ++k)
    {
        const auto file = data.getChildFile (ids[k] + ".wav");
        orvantis::bench::writeTone (file, 60.0, 220.0f * (float) (k + 1));
        tracks.add (orvantis::bench::trackRecord (ids[k], file, k == 0 ? 120.0 : 124.0, "notSplit"));
    }
    orvantis::bench::writeLibrary (data, tracks);

    AppState app;
    auto screen = std::make_unique<LiveDecksScreen> (app);
    screen->stopTimer();
    screen->setSize (1440, 900);

    for (int d = 0; d < 2; ++d)
        screen->decks.load (ids[d], d, false);
    for (int i = 0; i < 2000 && ! (app.engine.deck (0).isLoaded() && app.engine.deck (1).isLoaded()); ++i)
        juce::Thread::sleep (5);
    screen->decks.togglePlay (0);
    screen->decks.togglePlay (1);

    const auto ticks = orvantis::bench::cpuMsEach (3000, [&]
    {
        ++screen->tick;
        screen->refreshShown();
    });

    using namespace orvantis::bench;
    std::printf ("[bench] live decks screen: both decks playing %d\n",
                 app.engine.deck (0).isPlaying() && app.engine.deck (1).isPlaying() ? 1 : 0);
    report ("live decks screen tick p50", percentile (ticks, 50), "ms");
    report ("live decks screen tick p99 (goal < 1)", percentile (ticks, 99), "ms");
    screen.reset();
    return 0;
}
