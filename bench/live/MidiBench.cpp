// Message-thread cost of controller input and lights with the DDJ-FLX4 preset:
// one incoming message through the mapping to the deck (knobs, faders, jog and
// buttons in turn), and one light refresh (a full one after the lights were
// reset, and a steady one where nothing changed).
// Goals on one core: under 20 us per message, under 1 ms per refresh.

#include "support/BenchSupport.h"

#include "app/AppState.h"
#include "live/LiveDecks.h"
#include "live/MidiController.h"

#include <cstdlib>

namespace
{
    /** One controller whose output swallows everything. */
    class BenchBackend final : public orvantis::midi::Backend
    {
    public:
        struct Sink final : orvantis::midi::OutputPort
        {
            void send (const juce::MidiMessage& m) override { bytes += m.getRawDataSize(); }
            std::int64_t bytes = 0;
        };
        struct Port final : orvantis::midi::InputPort {};

        std::vector<orvantis::midi::DeviceInfo> inputs() override { return { { "DDJ-FLX4", "flx4" } }; }
        std::vector<orvantis::midi::DeviceInfo> outputs() override { return { { "DDJ-FLX4", "flx4-out" } }; }
        std::unique_ptr<orvantis::midi::InputPort> openInput (const juce::String&, InputCallback) override
        {
            return std::make_unique<Port>();
        }
        std::unique_ptr<orvantis::midi::OutputPort> openOutput (const juce::String&) override
        {
            return std::make_unique<Sink>();
        }
        void onDevicesChanged (std::function<void()>) override {}
    };

    template <typename Fn>
    std::vector<double> timeEach (int count, Fn&& fn)
    {
        std::vector<double> us;
        us.reserve ((size_t) count);
        for (int i = 0; i < count; ++i)
        {
            const auto t0 = orvantis::bench::threadCpuSeconds();
            fn (i);
            us.push_back ((orvantis::bench::threadCpuSeconds() - t0) * 1e6);
        }
        return us;
    }

    void reportSet (const char* name, const std::vector<double>& us)
    {
        double sum = 0.0;
        for (auto v : us)
            sum += v;
        const auto mean = std::string (name) + " mean";
        const auto p99 = std::string (name) + " p99";
        orvantis::bench::report (mean.c_str(), sum / (double) us.size(), "us");
        orvantis::bench::report (p99.c_str(), orvantis::bench::percentile (us, 99.0), "us");
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto data = juce::File::createTempFile ("orvantis-midi-bench");
    data.createDirectory();
    ::setenv ("ORVANTIS_DATA", data.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        AppState app;
        LiveDecks live (app, LiveDecks::Clock::system(), std::make_shared<BenchBackend>());
        auto& midi = *live.midi;
        if (midi.mapping.name != "Pioneer DDJ-FLX4")
        {
            std::printf ("[bench] the preset was not applied\n");
            result = 1;
        }

        using orvantis::midi::Control;
        using orvantis::midi::Event;
        const Event events[] = {
            { Control::cc, 0, 7, 90 },      // EQ high, deck A
            { Control::cc, 1, 19, 100 },    // channel fader, deck B
            { Control::cc, 0, 33, 65 },     // jog, deck A (scrub)
            { Control::cc, 6, 31, 40 },     // crossfader
            { Control::cc, 0, 0, 70 },      // pitch, deck A
            { Control::note, 4, 99, 127 },  // FX select
            { Control::note, 0, 63, 127 },  // shift down
            { Control::note, 0, 63, 0 },    // shift up
            { Control::cc, 6, 23, 30 },     // filter, deck A
            { Control::note, 0, 84, 0 },    // headphone cue release (ignored by the decks)
        };
        for (int i = 0; i < 2000; ++i)
            midi.receive (events[i % 10], "flx4");
        reportSet ("midi message to deck", timeEach (50000, [&] (int i) { midi.receive (events[i % 10], "flx4"); }));

        // A full refresh sends every bound button's light; a steady one sends none.
        reportSet ("midi light refresh, full", timeEach (2000, [&] (int) { midi.sentLights.clear(); midi.tick(); }));
        reportSet ("midi light refresh, steady", timeEach (20000, [&] (int) { midi.tick(); }));
    }
    data.deleteRecursively();
    return result;
}
