// The root component's chassis at the start size, 1440 x 900, with the panels
// of the Library screen and the top bar registered: rebuilding the picture
// (gradient, sheen and one blurred shadow per panel), as after a resize or a
// moved panel; and a repaint of the root while the picture is still good,
// which only copies it.
// Goals on one core: at most 30 ms per rebuild, at most 2 ms per cached repaint.

#include "shell/RootComponent.h"
#include "support/BenchSupport.h"
#include "support/BenchLibrary.h"

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (orvantis::bench::dataFolder ("root chassis").getFullPathName().isEmpty())
        return 1;

    int status = 0;
    {
        auto root = std::make_unique<RootComponent>();
        root->setVisible (true);

        // The first whole picture registers every visible panel, as the first
        // frame does; the second one draws their shadows.
        root->createComponentSnapshot (root->getLocalBounds());
        root->createComponentSnapshot (root->getLocalBounds());
        const auto panels = root->chassisPanels.size();
        for (const auto& [area, radius] : root->chassisPanels)
            std::printf ("  panel %s radius %.1f\n", area.toString().toRawUTF8(), (double) radius);

        juce::Image target (juce::Image::RGB, root->getWidth(), root->getHeight(), false);
        const auto paintRoot = [&]
        {
            juce::Graphics g (target);
            root->paint (g);
        };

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

        // For comparison: the shadows as JUCE's own drop shadow blurs them.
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

        paintRoot();
        const auto cached = orvantis::bench::medianCpuMs (300, paintRoot);

        orvantis::bench::report ("root chassis panels registered", (double) panels, "panels");
        orvantis::bench::report ("root chassis rebuild 1440x900 cpu median", rebuild, "ms",
                                 orvantis::bench::Goal::atMost, 30.0);
        orvantis::bench::report ("root chassis shadows alone with juce::DropShadow (comparison)", juceShadows, "ms");
        orvantis::bench::report ("root cached repaint 1440x900 cpu median", cached, "ms",
                                 orvantis::bench::Goal::atMost, 2.0);
        if (panels == 0)
            status = 1;
    }
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
    return status;
}
