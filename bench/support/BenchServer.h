#pragma once

#include <juce_core/juce_core.h>

namespace orvantis::bench
{

/** A local HTTPS server on 127.0.0.1 for one benchmark (tests/scripts/https_test_server.py,
    with a throwaway CA made by tests/scripts/make-test-certs.sh in `folder`), answering
    from `routes` (target -> route object, as the script reads them). Once it runs this
    process trusts its CA (ORVANTIS_EXTRA_CA); `port` stays 0 when it could not start. */
struct LocalHttpsServer
{
    LocalHttpsServer (const juce::File& folder, const juce::var& routes);
    ~LocalHttpsServer();

    juce::File folder;
    juce::ChildProcess process;
    int port = 0;

    JUCE_DECLARE_NON_COPYABLE (LocalHttpsServer)
};

} // namespace orvantis::bench
