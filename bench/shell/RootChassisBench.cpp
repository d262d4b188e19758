// The root component's chassis at the start size, 1440 x 900, behind each
// screen with its panels registered (a small library with a mix, so the Mix
// editor shows all its panels): rebuilding the picture (gradient, sheen and one
// blurred shadow per panel), as after a resize or a moved panel; and a repaint
// of the root while the picture is still good, which only copies it.
// Goals on one core: at most 30 ms per rebuild, at most 2 ms per cached repaint.

#include "shell/RootComponent.h"
#include "support/BenchLibrary.h"
#include "support/BenchSupport.h"

#include <string>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto data = orvantis::bench::dataFolder ("root chassis");
    if (data == juce::File())
        return 1;

    juce::Array<juce::var> tracks;
    for (int i = 0; i < 3; ++i)
    {
        const auto tone = data.getChildFile ("tone" + juce::String (i) + ".wav");
        orvantis::bench::writeTone (tone, 20.0, 220.0f * (float) (i + 1));
        tracks.add (orvantis::bench::trackRecord ("T" + juce::String (i), tone, 124.0, "notSplit"));
    }
    orvantis::bench::writeLibrary (data, tracks);

    int status = 0;
    {
        auto root = std::make_unique<RootComponent>();
        root->setVisible (true);
        juce::StringArray ids;
        for (const auto& t : root->state.library.tracks)
            ids.add (t.id);
        root->state.currentMixId = root->state.library.newMix ("Mix 1", ids);
        root->state.library.sendChangeMessage();

        juce::Image target (juce::Image::RGB, root->getWidth(), root->getHeight(), false);
        const auto paintRoot = [&]
        {
            juce::Graphics g (target);
            root->paint (g);
        };

        const char* names[] = { "library", "mix editor", "live decks" };
        for (int k = 0; k < 3; ++k)
        {
            root->state.setScreen ((Screen) k);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

            // The first whole picture registers every visible panel, as the first
            // frame does; the second one draws their shadows.
            root->createComponentSnapshot (root->getLocalBounds());
            root->createComponentSnapshot (root->getLocalBounds());
            const auto panels = root->chassisPanels.size();
            if (panels == 0)
                status = 1;

            for (int i = 0; i < 3; ++i)
            {
                root->chassisImage = {};
                paintRoot();
            }
            const auto rebuild = orvantis::bench::medianCpuMs (30, [&]
            {
                root->chassisImage = {};  // as if the size or a panel had changed
                paintRoot();
            });
            paintRoot();
            const auto cached = orvantis::bench::medianCpuMs (300, paintRoot);

            const auto label = std::string ("root chassis ") + names[k] + " (" + std::to_string (panels) + " panels)";
            orvantis::bench::report ((label + " rebuild 1440x900 cpu median").c_str(), rebuild, "ms",
                                     orvantis::bench::Goal::atMost, 30.0);
            orvantis::bench::report ((label + " cached repaint cpu median").c_str(), cached, "ms",
                                     orvantis::bench::Goal::atMost, 2.0);

            if (k == 0)
            {
                // For comparison: the same shadows as JUCE's own drop shadow blurs them.
                const auto juceShadows = orvantis::bench::medianCpuMs (10, [&]
                {
                    juce::Graphics g (target);
                    const juce::DropShadow shadow (juce::Colours::black.withAlpha ((juce::uint8) 0x73), 14, { 0, 4 });
                    for (const auto& [area, radius] : root->chassisPanels)
                    {
                        juce::Path outline;
                        outline.addRoundedRectangle (area, radius);
                        shadow.drawForPath (g, outline);
                    }
                });
                orvantis::bench::report ((label + " shadows alone with juce::DropShadow, for comparison").c_str(),
                                         juceShadows, "ms");
            }
        }
    }
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
    return status;
}
