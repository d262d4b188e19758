/*
 * Supplies the base addresses that catalogue requests are built from, taken from compiled-in
 * defaults and optionally overridden by a JSON file named in an environment variable. Each call to
 * catalogueEndpoints() derives a key from the variable and the file's size and time, and load()
 * runs only when that key changes. Callers receive a shared, immutable snapshot, so one they
 * already hold stays valid after a reload.
 */
#include "online/CatalogueEndpoints.h"

#include "library/JsonReader.h"
#include "online/OnlineMusicInternal.h"

#include <cstdlib>
#include <mutex>

namespace orvantis::OnlineMusic
{

// The header's extern declarations give these const pointers external linkage; without that
// include they would be local to this file.
const char* const archiveWebsite = "https://archive.org/";
const char* const bbcWebsite = "https://sound-effects.bbcrewind.co.uk/";
const char* const creativeCommonsDomain = "creativecommons.org";

namespace
{
CatalogueEndpoints defaults()
{
    CatalogueEndpoints e;
    e.archive = "https://archive.org/";
    e.jamendo = "https://api.jamendo.com/";
    e.itunes = "https://itunes.apple.com/";
    e.deezer = "https://api.deezer.com/";
    e.bbcApi = "https://sound-effects-api.bbcrewind.co.uk/";
    e.bbcMedia = "https://sound-effects-media.bbcrewind.co.uk/";
    return e;
}

// Starts from the defaults and returns them whole if the file cannot be used, so callers always
// get a complete set.
CatalogueEndpoints load (const juce::String& path)
{
    auto e = defaults();
    const juce::File file (path);

    // A small hand-written file; anything larger or unreadable leaves the defaults.
    if (! juce::File::isAbsolutePath (path) || ! file.existsAsFile() || file.getSize() > 64 * 1024)
        return e;

    juce::MemoryBlock bytes;
    juce::var root;
    if (! file.loadFileAsData (bytes)
        || ! parseJson (detail::textFromBytes (bytes.getData(), bytes.getSize()).toRawUTF8(), root, 8)
        || ! root.isObject())
        return e;

    auto take = [&root] (const char* key, juce::String& into)
    {
        // Members are judged one at a time: a missing, non-text or refused value leaves only its
        // own default in place.
        auto value = root.getProperty (key, {});
        if (! value.isString())
            return;
        auto url = value.toString().trim();
        if (! detail::isSafeRemoteURL (url))
            return;
        into = url.endsWithChar ('/') ? url : url + "/";
    };

    take ("archive", e.archive);
    take ("jamendo", e.jamendo);
    take ("itunes", e.itunes);
    take ("deezer", e.deezer);
    take ("bbcApi", e.bbcApi);
    take ("bbcMedia", e.bbcMedia);
    return e;
}
} // namespace

std::shared_ptr<const CatalogueEndpoints> catalogueEndpoints()
{
    static std::mutex lock;
    static juce::String cachedFor;
    static std::shared_ptr<const CatalogueEndpoints> cached;

    const char* raw = std::getenv ("ORVANTIS_CATALOGUE_ENDPOINTS");
    const juce::String path = raw != nullptr ? juce::String::fromUTF8 (raw) : juce::String();

    // The file is read again when the variable or the file changes (tests
    // point it at a new server); otherwise this is one stat call.
    juce::String key = path;
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
    {
        const juce::File file (path);
        key << "|" << file.getSize() << "|" << file.getLastModificationTime().toMilliseconds();
    }

    const std::lock_guard<std::mutex> guard (lock);
    // The null test matters on the first call: with the variable unset, the key is empty and
    // already equals cachedFor. Loading happens under the lock, so concurrent callers wait instead
    // of reading the file twice.
    if (cached == nullptr || key != cachedFor)
    {
        cached = std::make_shared<const CatalogueEndpoints> (path.isEmpty() ? defaults() : load (path));
        cachedFor = key;
    }
    return cached;
}

} // namespace orvantis::OnlineMusic
