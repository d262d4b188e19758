#pragma once

#include "library/StemKind.h"

#include <juce_core/juce_core.h>

namespace orvantis
{

/** One stem of a split track. */
struct StemFile
{
    StemKind kind = StemKind::other;
    juce::File file;

    bool operator== (const StemFile& o) const { return kind == o.kind && file == o.file; }
};

} // namespace orvantis
