#pragma once

#include "library/BeatGrid.h"

#include <vector>

namespace orvantis::TempoDrift
{

/** Follows the beats of an onset envelope from the constant grid and, when the
    track really drifts away from it, returns anchors (whole beats, multiples of 8)
    that bend the grid onto the music. Empty whenever the constant grid stands or
    the tracking is not trustworthy. */
std::vector<BeatGrid::Anchor> anchors (const std::vector<float>& envelope, double sampleRate, const BeatGrid& grid);

} // namespace orvantis::TempoDrift
