#include "stems/StemAudioFormats.h"

namespace orvantis
{

juce::AudioFormatManager& stemAudioFormats()
{
    static juce::AudioFormatManager* manager = []
    {
        auto* m = new juce::AudioFormatManager();  // lives until exit: readers may be made during shutdown
        m->registerBasicFormats();
        return m;
    }();
    return *manager;
}

} // namespace orvantis
