// Test programs run their windows as the application does: an X error (a request
// about a window that has just gone) fails that request and nothing else. Fault
// caught: a screen test ended mid-run by Xlib's default handler, which prints the
// error and exits, because JUCE installs its own only in a JUCEApplication.

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

TEST (XErrors, ARequestAboutAMissingWindowFailsAndTheProgramGoesOn)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW);
    ASSERT_NE (x11, nullptr);
    using Window = unsigned long;
    const auto open = reinterpret_cast<void* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
    const auto queryTree = reinterpret_cast<int (*) (void*, Window, Window*, Window*, Window**, unsigned int*)> (
        dlsym (x11, "XQueryTree"));
    const auto close = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XCloseDisplay"));
    ASSERT_TRUE (open != nullptr && queryTree != nullptr && close != nullptr);

    auto* display = open (nullptr);
    ASSERT_NE (display, nullptr);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // XQueryTree waits for its reply, so the error arrives (and is handled) in here.
    EXPECT_EQ (queryTree (display, 0x1ffffff0ul, &root, &parent, &children, &count), 0) << "no such window";
    EXPECT_EQ (children, nullptr);
    close (display);
}
