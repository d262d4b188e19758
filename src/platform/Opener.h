#pragma once

#include <juce_core/juce_core.h>

namespace orvantis
{

/** True for a clean absolute http or https address: a host, no spaces, no
    control or non-ASCII characters, well-formed percent escapes, and none of the
    characters a shell would act on (the address never meets a shell, but no
    link the program shows needs them, so such an address is treated as forged). */
bool isOpenableURL (const juce::String& url);

/** Opens an http(s) address in the desktop's web browser through `xdg-open`,
    passed as one argument (no shell). Returns false, opening nothing, when the
    address is not openable or the program could not be started.
    Every link the program opens goes through here. // any thread */
bool openURL (const juce::String& url);

/** Opens an existing folder in the desktop's file manager through `xdg-open`.
    Returns false for anything that is not an existing folder. // any thread */
bool openFolder (const juce::File& folder);

} // namespace orvantis
