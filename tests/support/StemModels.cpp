/*
 * Generates the model files with a Python script on first use and hands out their folder.
 */
#include "support/StemModels.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace orvantis::test
{

const juce::File& stemModelFolder()
{
    static ScopedTempFolder folder ("orvantis-stem-models");
    // The static initialiser runs the script once, after the folder exists. When it fails, later
    // callers still get the folder, without another failure.
    static const bool made = [&]
    {
        juce::String out;
        const int code = runProgram ({ "/usr/bin/python3", juce::String (ORVANTIS_TEST_SCRIPTS) + "/make_stem_models.py",
                                       folder.folder().getFullPathName() },
                                     &out);
        if (code != 0)
            ADD_FAILURE() << "make_stem_models.py failed: " << out;
        return code == 0;
    }();
    juce::ignoreUnused (made);
    return folder.folder();
}

} // namespace orvantis::test
