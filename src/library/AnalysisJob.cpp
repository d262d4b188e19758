#include "library/Library.h"

namespace orvantis
{

// Until tracks are analysed, a queued track only shows that it is waiting.
void Library::startAnalysis (const juce::String& trackId)
{
    if (auto* t = track (trackId))
        t->analysis = AnalysisState::analysing;
}

} // namespace orvantis
