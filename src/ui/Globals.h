#pragma once

#include "mix/MixExporter.h"

#include <juce_core/juce_core.h>

#include <vector>

// Process-wide values that hold from before main() to the end of the process.
// They are constants: none of them reads the environment, a file or the settings,
// except the export format list, which looks for ffmpeg once.
// (The ONNX Runtime API table is fetched by stems/OnnxRuntime on first use, so a
// machine without the runtime still starts.)

/** The product web site: https scheme and host, no trailing slash. Help pages
    live below it ("/getting-started", "/privacy", ...). */
extern const juce::String orvantisSite;

namespace orvantis::OnlineMusic
{
/** The licence name given to every BBC Sound Effects result. */
extern const juce::String bbcLicenceName;

/** The BBC Sound Effects licensing page. */
extern const juce::String bbcLicenceURL;

/** The Jamendo developer portal's start page, where a client id is made. */
extern const juce::String jamendoPortalURL;

/** Sent with every catalogue request after "User-Agent: ". Fixed text: it names
    version 0.1 and the three desktop platforms whatever this build is. */
extern const juce::String userAgent;
} // namespace orvantis::OnlineMusic

namespace orvantis
{
/** The formats the export sheet offers, in this order: WAV, AIFF, FLAC, and AAC
    when AacEncoder found an ffmpeg program on the search path at start. Built
    before main(), so an ffmpeg installed later is offered after a restart. */
extern const std::vector<MixExporter::Format> exportFormats;

/** The list above for a given AAC availability. */
std::vector<MixExporter::Format> exportFormatsFor (bool aacAvailable);
} // namespace orvantis
