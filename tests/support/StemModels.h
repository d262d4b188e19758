#pragma once

#include <juce_core/juce_core.h>

namespace orvantis::test
{

/** The folder holding the tiny stand-in models of make_stem_models.py, generated
    once per test process (passthrough4/6, dynamic, three_outputs, slow,
    wrong_names, not_a_model). */
const juce::File& stemModelFolder();

} // namespace orvantis::test
