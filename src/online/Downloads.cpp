// Catalogue files onto the machine: covers into memory, audio through a ".part"
// file that only a complete body turns into the destination.

#include "online/CatalogueRequests.h"
#include "online/OnlineMusic.h"

#include <cerrno>
#include <limits>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvantis::OnlineMusic
{
namespace
{
constexpr juce::int64 maxFetchBytes = 8 * 1024 * 1024;
constexpr int downloadTimeoutMs = 30000;
constexpr size_t writeBufferBytes = 16 * 1024;

// The ".part" file of one download: created exclusively (a planted file or
// symlink is never written through), written through a fixed buffer, and
// removed unless it was moved into place.
class PartFile
{
public:
    explicit PartFile (const juce::File& destination)
        : part (destination.getSiblingFile (destination.getFileName() + ".part")),
          path (part.getFullPathName().toStdString())
    {
        buffer.reserve (writeBufferBytes);
    }

    ~PartFile()
    {
        discard();
    }

    bool isOpen() const noexcept { return fd >= 0; }

    bool create()
    {
        part.getParentDirectory().createDirectory();
        ::unlink (path.c_str());  // an older ".part" of this name is left over from a failed run
        fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        created = fd >= 0;
        return created;
    }

    bool write (const void* data, size_t numBytes)
    {
        const auto* bytes = static_cast<const char*> (data);
        while (numBytes > 0)
        {
            const auto n = juce::jmin (numBytes, writeBufferBytes - buffer.size());
            buffer.insert (buffer.end(), bytes, bytes + n);
            bytes += n;
            numBytes -= n;
            if (buffer.size() == writeBufferBytes && ! flush())
                return false;
        }
        return true;
    }

    bool flush()
    {
        size_t done = 0;
        while (done < buffer.size())
        {
            const auto n = ::write (fd, buffer.data() + done, buffer.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += (size_t) n;
        }
        buffer.clear();
        return true;
    }

    /** Flushes, syncs and closes the file; false when any of it failed. */
    bool finish()
    {
        const bool ok = flush() && ::fsync (fd) == 0;
        const bool closed = ::close (fd) == 0;
        fd = -1;
        return ok && closed;
    }

    /** rename(2) replaces the destination in one step: a failed move keeps the
        older file (JUCE's moveFileTo deletes it first). */
    bool moveTo (const juce::File& destination)
    {
        if (::rename (path.c_str(), destination.getFullPathName().toRawUTF8()) != 0)
            return false;
        moved = true;
        return true;
    }

    /** Keeps the ".part" file on disk (a failed final move leaves it for the user). */
    void keep() { kept = true; }

    void discard()
    {
        if (fd >= 0)
        {
            ::close (fd);
            fd = -1;
        }
        if (created && ! moved && ! kept)
            ::unlink (path.c_str());
    }

private:
    juce::File part;
    std::string path;
    std::vector<char> buffer;
    int fd = -1;
    bool created = false, moved = false, kept = false;
};
} // namespace

juce::MemoryBlock fetchData (const juce::String& url, int timeoutMs, const std::function<bool()>& isCancelled)
{
    if (url.isEmpty())
        return {};

    try
    {
        juce::MemoryBlock data;
        bool cut = false;

        HttpClient::Request transfer;
        transfer.shouldCancel = isCancelled;
        // The cap is applied here, keeping the first 8 MiB of a longer body;
        // the client's own cap would refuse such a body outright.
        transfer.maxBodyBytes = std::numeric_limits<juce::int64>::max();
        transfer.sink = [&] (const void* bytes, size_t numBytes)
        {
            const auto room = (size_t) (maxFetchBytes - (juce::int64) data.getSize());
            data.append (bytes, juce::jmin (room, numBytes));
            cut = numBytes > room;
            return ! cut;
        };

        detail::Request request;
        request.url = url;
        request.timeoutMs = timeoutMs;
        const auto response = detail::open (request, transfer);

        if (response.ok() || (response.outcome == HttpClient::Outcome::sinkFailed && cut))
            return data;
    }
    catch (const OnlineMusicError&) {}
    catch (const std::bad_alloc&) {}
    return {};
}

void download (const juce::String& url, const juce::File& file, juce::int64 limitBytes,
               const std::function<bool()>& isCancelled)
{
    PartFile part (file);
    juce::int64 total = 0;
    bool couldNotCreate = false, writeFailed = false, limitReached = false;

    HttpClient::Request transfer;
    // With a limit the transfer stops early, so a larger body is fine; without
    // one, 2 GiB is more than any catalogue file and less than a full disk.
    transfer.maxBodyBytes = limitBytes > 0 ? std::numeric_limits<juce::int64>::max() : HttpClient::maxStreamedBytes;
    transfer.shouldCancel = isCancelled;
    transfer.sink = [&] (const void* bytes, size_t numBytes)
    {
        if (! part.isOpen())
        {
            if (! part.create())
            {
                couldNotCreate = true;
                return false;
            }
        }
        if (! part.write (bytes, numBytes))
        {
            writeFailed = true;
            return false;
        }
        total += (juce::int64) numBytes;
        if (limitBytes > 0 && total >= limitBytes)
        {
            limitReached = true;
            return false;
        }
        return true;
    };

    detail::Request request;
    request.url = url;
    request.timeoutMs = downloadTimeoutMs;
    const auto response = detail::open (request, transfer);  // connection and status errors: nothing written

    using Outcome = HttpClient::Outcome;
    const bool complete = response.ok() || (response.outcome == Outcome::sinkFailed && limitReached);

    if (! complete)
    {
        part.discard();
        if (couldNotCreate)
            throw OnlineMusicError ("Couldn't write to " + file.getParentDirectory().getFullPathName());
        if (writeFailed)
            throw OnlineMusicError ("Couldn't save the download (disk full?).");
        if (response.outcome == Outcome::cancelled)
            throw OnlineMusicError ("Cancelled");
        if (response.outcome == Outcome::tooLarge)
            detail::bad ("too large");
        throw OnlineMusicError ("The download was interrupted.");
    }

    if (total == 0)
    {
        part.discard();
        throw OnlineMusicError ("The download was empty.");
    }

    if (! part.finish())
    {
        part.discard();
        throw OnlineMusicError ("Couldn't save the download (disk full?).");
    }

    if (! part.moveTo (file))
    {
        part.keep();
        throw OnlineMusicError ("Couldn't save " + file.getFileName());
    }
}

juce::File downloadTrack (const OnlineTrack& track, const juce::File& folder,
                          const std::function<bool()>& isCancelled)
{
    if (track.downloadUrl.isEmpty())
        throw OnlineMusicError ("The artist doesn't allow downloads of this track.");

    // A name whose ".part" file exists is taken by a download under way.
    juce::File target;
    for (int n = 1;; ++n)
    {
        target = folder.getChildFile (detail::downloadFileName (track, n));
        const auto part = target.getSiblingFile (target.getFileName() + ".part");
        if (! target.exists() && ! part.exists())
            break;
    }

    download (track.downloadUrl, target, 0, isCancelled);
    return target;
}

} // namespace orvantis::OnlineMusic
