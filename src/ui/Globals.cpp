/*
 * Defines the program's constant strings and builds the export format list once, while globals are
 * initialised, from what AacEncoder::isAvailable() reports at that moment.
 */
#include "ui/Globals.h"

#include "mix/AacEncoder.h"

const juce::String orvantisSite { "https://orvantis.app" };

namespace orvantis::OnlineMusic
{
const juce::String bbcLicenceName { "RemArc" };
const juce::String bbcLicenceURL { "https://sound-effects.bbcrewind.co.uk/licensing" };
const juce::String jamendoPortalURL { "https://devportal.jamendo.com/" };
const juce::String userAgent { "Orvantis/0.1 (Windows, Ubuntu and Mac DJ app)" };
} // namespace orvantis::OnlineMusic

namespace orvantis
{
std::vector<MixExporter::Format> exportFormatsFor (bool aacAvailable)
{
    std::vector<MixExporter::Format> formats { MixExporter::Format::WAV, MixExporter::Format::AIFF,
                                               MixExporter::Format::FLAC };
    // AAC can only be appended last, so the list holds three or four entries and the lossless
    // formats keep their positions.
    if (aacAvailable)
        formats.push_back (MixExporter::Format::AAC);
    return formats;
}

const std::vector<MixExporter::Format> exportFormats = exportFormatsFor (AacEncoder::isAvailable());
} // namespace orvantis
