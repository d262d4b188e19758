/*
 * Exposes two build-time macros as linkable constants; an undefined macro becomes an empty
 * literal, so a plain build still compiles.
 */
#include "app/BuildSettings.h"

#ifndef ORVANTIS_BUILD_UPDATE_URL
 #define ORVANTIS_BUILD_UPDATE_URL ""
#endif
#ifndef ORVANTIS_BUILD_ANALYTICS_ENDPOINT
 #define ORVANTIS_BUILD_ANALYTICS_ENDPOINT ""
#endif

namespace orvantis::build
{
const char* const updateDocumentURL = ORVANTIS_BUILD_UPDATE_URL;
const char* const analyticsEndpoint = ORVANTIS_BUILD_ANALYTICS_ENDPOINT;
} // namespace orvantis::build
