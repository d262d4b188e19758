#pragma once

#include <juce_core/juce_core.h>

namespace orvantis
{

/** Interrupts every job in `pool` and waits until all have returned, however
    long that takes, writing "[owner] still waiting for a job to stop" to the
    standard error every few seconds meanwhile.

    A pool destroyed around a running job kills its thread by force once JUCE's
    short time-out has passed: mid-read, mid-transfer, with its locks held. Every
    job of ours looks at its interruption flag, so on a starved machine this is
    slow, never endless. Any thread but the pool's own. */
void stopAllJobs (juce::ThreadPool& pool, const char* owner);

} // namespace orvantis
