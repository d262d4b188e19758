// The built-in effects are stored by identifier and hashed id in saved slots
// and Plugins.xml: a changed name, id or description field orphans every saved
// slot, so the table is checked value by value.

#include "engine/builtin/BuiltInEffect.h"
#include "engine/builtin/BuiltInFormat.h"

#include <gtest/gtest.h>

using namespace builtin;

// The tables are compared by index, so the order of the kinds is fixed here as well as their
// contents. Each row also goes from kind to identifier and back, which catches one lookup being
// changed without the other.
TEST (BuiltInKinds, TableIdentifiersAndHashes)
{
    struct Row { Kind kind; const char* identifier; const char* display; int hash; };
    // The hashes are h = 31 h + c over "orvantis:<raw>" with 32-bit wrap, worked out
    // independently: they must never change from run to run or build to build.
    const Row rows[] = {
        { Kind::phaser, "orvantis:phaser", "Phaser", 1284495123 },
        { Kind::flanger, "orvantis:flanger", "Flanger", 993910213 },
        { Kind::chorus, "orvantis:chorus", "Chorus", 912732770 },
        { Kind::filter, "orvantis:filter", "Resonant filter", 999455796 },
        { Kind::drive, "orvantis:drive", "Drive", 169206094 },
        { Kind::compressor, "orvantis:compressor", "Compressor", 1065720705 },
    };

    const auto list = descriptions();
    // An assertion and not an expectation, because the loop indexes six entries and must not run
    // past a shorter list.
    ASSERT_EQ (list.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        const auto& row = rows[i];
        const auto& d = list[i];
        SCOPED_TRACE (row.identifier);
        EXPECT_EQ (allKinds[i], row.kind);
        EXPECT_EQ (infos[i].kind, row.kind);
        EXPECT_EQ (identifierOf (row.kind), row.identifier);
        EXPECT_EQ (kindFromIdentifier (row.identifier), row.kind);
        EXPECT_EQ (d.name, row.display);
        EXPECT_EQ (d.descriptiveName, row.display);
        EXPECT_EQ (d.pluginFormatName, "Orvantis");
        EXPECT_EQ (d.category, "Effect");
        EXPECT_EQ (d.manufacturerName, "Orvantis");
        EXPECT_EQ (d.version, "1.0");
        EXPECT_EQ (d.fileOrIdentifier, row.identifier);
        // From h = 0, "or" gives 31 × 111 + 114 = 3555. The sum first passes 32 bits at the
        // seventh character of the prefix, so the wrap is part of every value in this table.
        EXPECT_EQ (d.uniqueId, row.hash);
        EXPECT_EQ (d.deprecatedUid, row.hash);
        EXPECT_FALSE (d.isInstrument);
        EXPECT_EQ (d.numInputChannels, 2);
        EXPECT_EQ (d.numOutputChannels, 2);
        EXPECT_FALSE (d.hasSharedContainer);

        // The effect describes itself with the same routine.
        Effect effect (row.kind);
        juce::PluginDescription own;
        effect.fillInPluginDescription (own);
        // JUCE's isDuplicateOf compares the identifier and the two ids, not the name, hence the
        // separate name check.
        EXPECT_TRUE (own.isDuplicateOf (d));
        EXPECT_EQ (own.name, d.name);
        EXPECT_EQ (effect.getName(), row.display);
    }

    // A value outside the table falls back to the phaser's names.
    EXPECT_STREQ (infoOf ((Kind) 17).rawName, "phaser");
    EXPECT_STREQ (infoOf ((Kind) -1).displayName, "Phaser");
    // Wrap-around of the hash beyond 32 bits is two's complement.
    EXPECT_EQ (identifierHash ("orvantis:a-much-longer-identifier"), 657294261);
    // Code points, not UTF-8 bytes.
    EXPECT_EQ (identifierHash (juce::CharPointer_UTF8 ("orvantis:\xc3\xa9\xe2\x82\xac")), -1835553889);
}

TEST (BuiltInKinds, IdentifiersAreExact)
{
    // The near misses cover case in both halves, a space at either end, a missing kind, a missing
    // prefix, an unknown kind and a foreign prefix. None may be trimmed or folded into a match.
    const char* unknown[] = { "orvantis:Filter", "Orvantis:filter", "orvantis:filter ", " orvantis:filter",
                              "orvantis:", "", "filter", "orvantis:reverb", "vst3:filter" };
    for (auto* text : unknown)
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (kindFromIdentifier (text).has_value());
    }
    // Without a match to set against them, a lookup that rejected everything would pass the loop
    // above.
    EXPECT_EQ (kindFromIdentifier ("orvantis:filter"), Kind::filter);
}

TEST (BuiltInFormat, Overrides)
{
    Format format;
    EXPECT_EQ (format.getName(), "Orvantis");
    EXPECT_FALSE (format.canScanForPlugins());
    EXPECT_TRUE (format.isTrivialToScan());
    // Even a real search path yields nothing, in line with canScanForPlugins being false: the
    // effects come from the table and not from disk.
    EXPECT_TRUE (format.searchPathsForPlugins (juce::FileSearchPath ("/usr/lib/lv2"), true, true).isEmpty());
    EXPECT_EQ (format.getDefaultLocationsToSearch().getNumPaths(), 0);

    EXPECT_EQ (format.getNameOfPluginFromIdentifier ("orvantis:drive"), "Drive");
    // An identifier that matches no kind comes back unchanged instead of as an empty name.
    EXPECT_EQ (format.getNameOfPluginFromIdentifier ("orvantis:Drive"), "orvantis:Drive");
    EXPECT_TRUE (format.fileMightContainThisPluginType ("orvantis:compressor"));
    EXPECT_FALSE (format.fileMightContainThisPluginType ("/usr/lib/lv2/mda.lv2"));

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, "orvantis:chorus");
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Chorus");
    format.findAllTypesForFile (found, "orvantis:chorus2");
    format.findAllTypesForFile (found, {});
    // findAllTypesForFile adds to the array it is given. The unknown and the empty identifier add
    // nothing and leave the chorus entry in place.
    EXPECT_EQ (found.size(), 1);

    auto known = descriptions()[3];
    EXPECT_TRUE (format.doesPluginStillExist (known));
    EXPECT_FALSE (format.pluginNeedsRescanning (known));
    EXPECT_FALSE (format.requiresUnblockedMessageThreadDuringCreation (known));
    auto gone = known;
    // The trailing space is the one change; name and ids are still those of the filter. Existence
    // is therefore decided by the identifier, not by the hash.
    gone.fileOrIdentifier = "orvantis:flanger ";
    EXPECT_FALSE (format.doesPluginStillExist (gone));
}

TEST (BuiltInFormat, CreatesInstancesSynchronously)
{
    Format format;
    struct Case { juce::String identifier; bool known; };
    const Case cases[] = { { "orvantis:phaser", true }, { "orvantis:compressor", true },
                           { "orvantis:Phaser", false }, { "", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.identifier);
        juce::PluginDescription d;
        // Nothing but the identifier is filled in, so creation may not depend on the name, the ids
        // or the channel counts.
        d.fileOrIdentifier = c.identifier;
        int calls = 0;
        std::unique_ptr<juce::AudioPluginInstance> got;
        juce::String error;
        // The callback writes to locals of this loop pass by reference, so it has to run before
        // createPluginInstance returns. No message loop is pumped before calls is checked, and a
        // result that was posted for later would leave it at 0.
        format.createPluginInstance (d, 48000.0, 256, [&] (std::unique_ptr<juce::AudioPluginInstance> p, const juce::String& e) {
            ++calls;
            got = std::move (p);
            error = e;
        });
        EXPECT_EQ (calls, 1);
        if (c.known)
        {
            ASSERT_NE (got, nullptr);
            EXPECT_TRUE (error.isEmpty());
            // The optional can be dereferenced because this branch holds just the identifiers
            // marked as known.
            EXPECT_EQ (dynamic_cast<Effect*> (got.get())->getKind(), *kindFromIdentifier (c.identifier));
        }
        else
        {
            EXPECT_EQ (got, nullptr);
            // The identifier is appended as given, so the empty one leaves the message ending in a
            // space.
            EXPECT_EQ (error, "Unknown Orvantis effect " + c.identifier);
        }
    }
}
