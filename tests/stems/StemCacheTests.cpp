/*
 * Exercises the stem cache's rules on disk: which folders count as stems, which paths an id may
 * produce, how installs and recovery move folders, and how lookup, export and disk size read the
 * result. The tests fake stem folders with one-byte files, call the static StemCache functions,
 * then check both the return values and what is left on disk. Folder names carry the state: the
 * plain id holds usable stems, ".partial" marks work in progress and ".previous" marks old stems
 * set aside during an install.
 */
#include "library/Library.h"
#include "stems/StemCache.h"
#include "stems/StemTestSupport.h"

#include <gtest/gtest.h>

using namespace orvantis;
using namespace orvantis::test;

namespace
{
    struct CacheFixture : DataFolderTest
    {
        // Makes `<id><suffix>` under the cache root with one file per name. Each file holds the
        // single byte "x", so a folder passes as stems by which files exist, not by what they
        // contain. Nothing is cleared first, so files of other names stay.
        void touch (const juce::String& id, std::initializer_list<const char*> names, const juce::String& suffix = {})
        {
            auto dir = StemCache::root().getChildFile (id + suffix);
            dir.createDirectory();
            for (auto* n : names)
                dir.getChildFile (juce::String (n) + ".flac").replaceWithText ("x");
        }
    };

    std::vector<StemKind> kinds (std::initializer_list<StemKind> k) { return k; }
}

TEST_F (CacheFixture, ValidityDecidesTheStemKinds)
{
    using K = StemKind;
    struct Case { std::initializer_list<const char*> files; std::vector<StemKind> expected; };
    // Four core stems make a valid set, and guitar and piano count only as a pair: guitar alone
    // still gives four kinds. Without "other" or "vocals" the whole folder is refused, even with
    // five files in it. Order matters too, as "other" comes last in both sets.
    const Case cases[] = {
        { { "vocals", "drums", "bass", "other" }, kinds ({ K::vocals, K::drums, K::bass, K::other }) },
        { { "vocals", "drums", "bass", "other", "guitar" }, kinds ({ K::vocals, K::drums, K::bass, K::other }) },
        { { "vocals", "drums", "bass", "other", "guitar", "piano" }, kinds ({ K::vocals, K::drums, K::bass, K::guitar, K::piano, K::other }) },
        { { "vocals", "drums", "bass", "guitar", "piano" }, {} },
        { { "drums", "bass", "other" }, {} },
        { {}, {} },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        // Ids run from TRACK-0 to TRACK-5 in table order, so the six-stem row is TRACK-2, which
        // the checks after the loop use.
        const juce::String id = "TRACK-" + juce::String (n++);
        touch (id, c.files);
        EXPECT_EQ (StemCache::stemsFor (id), c.expected) << id;
        EXPECT_EQ (StemCache::files (id).has_value(), ! c.expected.empty()) << id;
    }

    // A work folder alone is no stems.
    touch ("PARTIAL", { "vocals", "drums", "bass", "other", "guitar", "piano" }, ".partial");
    EXPECT_TRUE (StemCache::stemsFor ("PARTIAL").empty());

    auto files = StemCache::files ("TRACK-2");
    ASSERT_TRUE (files.has_value());
    EXPECT_EQ (files->size(), 6u);
    // Index 3 is guitar because the list runs vocals, drums, bass, guitar, piano, other.
    EXPECT_EQ ((*files)[3].kind, K::guitar);
    EXPECT_EQ ((*files)[3].file, StemCache::root().getChildFile ("TRACK-2").getChildFile ("guitar.flac"));
}

TEST_F (CacheFixture, PathsComeOnlyFromSafeIds)
{
    // A kind outside the enum falls back to other.flac instead of giving an empty path.
    EXPECT_EQ (StemCache::file ("ABC", (StemKind) 42), StemCache::root().getChildFile ("ABC").getChildFile ("other.flac"));

    // The two suffixes have to be refused because an id of "ABC.partial" would name the work
    // folder of track ABC. A refused id gives an empty juce::File, not a path under the root.
    for (auto bad : { "", ".", "..", "../escape", "a/b", "a\nb", "ABC.partial", "ABC.previous" })
    {
        EXPECT_EQ (StemCache::folder (bad), juce::File()) << bad;
        EXPECT_EQ (StemCache::partialFolder (bad), juce::File()) << bad;
        EXPECT_EQ (StemCache::file (bad, StemKind::vocals), juce::File()) << bad;
        EXPECT_TRUE (StemCache::stemsFor (bad).empty()) << bad;
    }

    // Deleting is confined to the cache.
    auto outside = data / "keep-me";
    outside.createDirectory();
    EXPECT_FALSE (StemCache::deleteInside (outside));
    // The root itself is refused as well, so a call that ends up with the bare root can't wipe the
    // whole cache.
    EXPECT_FALSE (StemCache::deleteInside (StemCache::root()));
    EXPECT_TRUE (outside.isDirectory());
}

// Fault caught: a crash between setting the old stems aside and moving the new
// ones in left "<id>.previous" behind, the track without stems and the old ones
// never recovered (or, with the new ones in place, never deleted).
TEST_F (CacheFixture, InterruptedInstallsAreRecoveredAtStart)
{
    touch ("LOST", { "vocals", "drums", "bass", "other" }, ".previous");          // new stems never arrived
    touch ("DONE", { "vocals", "drums", "bass", "other", "guitar", "piano" });    // new stems in place
    touch ("DONE", { "vocals", "drums", "bass", "other" }, ".previous");
    touch ("WORK", { "vocals" }, ".partial");                                     // not ours to touch here
    auto outside = StemCache::root().getChildFile ("notes.previous");             // a file, not a folder
    outside.replaceWithText ("x");

    StemCache::recoverInterruptedInstalls();

    // LOST has no plain folder, so its set-aside stems are renamed back and four kinds show up
    // again. DONE already has its six, so the older four are deleted.
    EXPECT_EQ (StemCache::stemsFor ("LOST").size(), 4u);
    EXPECT_FALSE (StemCache::root().getChildFile ("LOST.previous").exists());
    EXPECT_EQ (StemCache::stemsFor ("DONE").size(), 6u);
    EXPECT_FALSE (StemCache::root().getChildFile ("DONE.previous").exists());
    EXPECT_TRUE (StemCache::root().getChildFile ("WORK.partial").isDirectory());
    EXPECT_TRUE (outside.existsAsFile());

    // Nothing to do, or no cache at all, is fine.
    StemCache::recoverInterruptedInstalls();
    StemCache::root().deleteRecursively();
    StemCache::recoverInterruptedInstalls();
}

TEST_F (CacheFixture, LookupFollowsTheRegisteredTracks)
{
    Library library;
    auto audio = (data / "song.wav").getFullPathName();
    Track first, second, other;
    first.id = "FIRST";  first.path = audio;
    second.id = "SECOND"; second.path = audio;  // the same file: the later track wins
    other.id = "OTHER";  other.path = (data / "other.wav").getFullPathName();
    library.tracks = { first, second, other };
    touch ("FIRST", { "vocals", "drums", "bass", "other" });
    touch ("SECOND", { "vocals", "drums", "bass", "other", "guitar", "piano" });

    StemCache::registerTracks (library);
    // Lookup goes from an audio path to stems through the table built by registerTracks, so that
    // call has to come first.
    auto found = StemCache::lookup (juce::File (audio));
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->size(), 6u);
    EXPECT_EQ (found->front().file.getParentDirectory().getFileName(), "SECOND");

    EXPECT_FALSE (StemCache::lookup (data / "other.wav").has_value()) << "a track without stems";
    EXPECT_FALSE (StemCache::lookup (data / "unknown.wav").has_value()) << "a file not in the library";

    // Registering again replaces the table instead of adding to it: with no tracks left, the same
    // path finds nothing, though the stem folders are still on disk.
    library.tracks.clear();
    StemCache::registerTracks (library);
    EXPECT_FALSE (StemCache::lookup (juce::File (audio)).has_value());
}

TEST_F (CacheFixture, ExportCopiesNumberedFoldersAndCountsDisk)
{
    touch ("A", { "vocals", "drums", "bass", "other" });
    touch ("C", { "vocals", "drums", "bass", "other" });
    auto target = data.folder().getChildFile ("out/Set.flac");
    // The export folder sits beside the target and takes its name from it: out/Set.flac gives
    // "out/Set stems".
    auto stale = target.getSiblingFile ("Set stems").getChildFile ("01 A");
    stale.createDirectory();
    stale.getChildFile ("stale.txt").replaceWithText ("old");

    // Each pair is a track id and a name for its folder. B has no stems and is skipped, so two
    // folders are written, yet it still uses up its number: C becomes 03, matching its place in
    // the list.
    std::vector<std::pair<juce::String, juce::String>> entries { { "A", "A" }, { "B", "B" }, { "C", "C: <live>?" } };
    EXPECT_EQ (StemCache::exportForMix (entries, target), 2);

    auto folder = target.getSiblingFile ("Set stems");
    EXPECT_TRUE (folder.getChildFile ("01 A").getChildFile ("vocals.flac").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("01 A").getChildFile ("stale.txt").exists()) << "replaced, not merged";
    EXPECT_FALSE (folder.getChildFile ("02 B").exists());
    EXPECT_TRUE (folder.getChildFile (juce::File::createLegalFileName ("03 C: <live>?")).getChildFile ("other.flac").existsAsFile());

    // Work folders and stray files count too.
    const auto before = StemCache::sizeOnDisk();
    touch ("D", { "vocals" }, ".partial");
    StemCache::root().getChildFile ("stray.bin").replaceWithText ("12345");
    // One byte comes from D's vocals.flac and five from stray.bin.
    EXPECT_EQ (StemCache::sizeOnDisk(), before + 1 + 5);
}

// Replacing stems must never leave a track without any: the old folder is kept
// until the new one is in place, and put back when the move fails.
TEST_F (CacheFixture, InstallKeepsOldStemsUntilTheNewOnesAreIn)
{
    touch ("T", { "vocals", "drums", "bass", "other", "guitar", "piano" });
    touch ("T", { "vocals", "drums", "bass", "other" }, ".partial");
    const auto partial = StemCache::partialFolder ("T");
    const auto target = StemCache::folder ("T");

    int moves = 0;
    // An install makes its moves through this function. The first sets the old folder aside, the
    // second brings the work folder in and is made to fail, and later calls work so that the old
    // folder can go back.
    auto failSecond = [&moves] (const juce::File& from, const juce::File& to)
    {
        return ++moves == 2 ? false : from.moveFileTo (to);
    };
    EXPECT_FALSE (StemCache::install (partial, target, failSecond));
    EXPECT_EQ (StemCache::stemsFor ("T").size(), 6u) << "the old stems are back";
    // After a failure the new stems stay in the work folder, and the second install below uses
    // them.
    EXPECT_TRUE (partial.isDirectory());
    EXPECT_FALSE (target.getSiblingFile ("T.previous").exists());

    // With the default mover the count drops from six to four: the new folder replaces the old one
    // whole, so guitar and piano are gone.
    EXPECT_TRUE (StemCache::install (partial, target));
    EXPECT_EQ (StemCache::stemsFor ("T").size(), 4u);
    EXPECT_FALSE (partial.exists());
    EXPECT_FALSE (target.getSiblingFile ("T.previous").exists());
}
