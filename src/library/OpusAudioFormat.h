#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace orvantis
{

/** Reads Ogg Opus files (".opus") through libopusfile, always at 48 kHz, as
    floating-point samples. Reading only: createWriterFor gives null. */
class OpusAudioFormat : public juce::AudioFormat
{
public:
    OpusAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override   { return { 32 }; }
    bool canDoStereo() override                        { return true; }
    bool canDoMono() override                          { return true; }
    bool isCompressed() override                       { return true; }

    /** A seekable reader over the stream, or null when it is not Ogg Opus. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override { return nullptr; }
};

} // namespace orvantis
