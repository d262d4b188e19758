#pragma once

namespace orvantis
{
/** The version this build reports: the window title's application version, the
    update check's running version and the statistics' "app_version". */
inline constexpr const char* appVersion = "0.1.8";
} // namespace orvantis
