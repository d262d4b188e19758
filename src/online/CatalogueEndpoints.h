#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace orvantis::OnlineMusic
{

/** Base addresses the catalogue clients send requests to, each ending in "/".
    The compiled-in defaults are the catalogues' public HTTPS hosts. When
    ORVANTIS_CATALOGUE_ENDPOINTS names a JSON file, its string members with these
    names replace the defaults (tests point them at a local HTTPS server); a value
    that is not an https address with a host is ignored. Addresses shown to the
    user (item pages, the BBC site, licences) never change. */
struct CatalogueEndpoints
{
    juce::String archive;   // advancedsearch.php, metadata/, download/, services/img/
    juce::String jamendo;   // v3.0/tracks/
    juce::String itunes;    // search
    juce::String deezer;    // search
    juce::String bbcApi;    // api/sfx/search
    juce::String bbcMedia;  // mp3/<id>.mp3, wav/<id>.wav
};

/** The endpoints in effect; the file is read again only when the variable's
    value changes. // any thread */
std::shared_ptr<const CatalogueEndpoints> catalogueEndpoints();

/** Display addresses: the pages the user opens, never requested by the program. */
extern const char* const archiveWebsite;        // "https://archive.org/"
extern const char* const bbcWebsite;            // BBC Sound Effects web site, ending in "/"
extern const char* const creativeCommonsDomain; // searched for in Internet Archive licence addresses

} // namespace orvantis::OnlineMusic
