#pragma once

// Values a distribution build supplies through CMake (-DORVANTIS_BUILD_...);
// a plain build leaves them empty, which switches the feature off.
namespace orvantis::build
{
/** The update document's default https address (ORVANTIS_BUILD_UPDATE_URL). */
extern const char* const updateDocumentURL;

/** The statistics service's https collection host, ending in "/"
    (ORVANTIS_BUILD_ANALYTICS_ENDPOINT). The measurement id and API secret are
    never part of a build: they are read at run time. */
extern const char* const analyticsEndpoint;
} // namespace orvantis::build
