#pragma once

// A version-file server for the update-check tests: one process of version_server.py (next to
// this header; test programs know the source tree as QM_SOURCE_DIR) listening on 127.0.0.1 only, on a port the system chooses. It is stopped by its
// own process id when the object goes, and ends by itself when this process does.

#include "plugin/tests/support/MessagePump.h"

#include <juce_core/juce_core.h>

namespace qmtest
{
class VersionServer
{
public:
    // mode: good, endless, trickle, hugeline or slowbody (see version_server.py); body and
    // delay apply to good.
    explicit VersionServer (const juce::String& mode, const juce::String& body = {}, int delayMs = 0)
    {
        const auto script = juce::File (QM_SOURCE_DIR).getChildFile ("plugin/hosttests/support/version_server.py");
        // The system's interpreter when there is one: it starts at once, where a version
        // manager's wrapper may take seconds on a busy machine.
        const juce::String python = juce::File ("/usr/bin/python3").existsAsFile() ? "/usr/bin/python3" : "python3";
        juce::StringArray args { python, script.getFullPathName(), mode, dir.getFile().getFullPathName() };
        if (body.isNotEmpty() || delayMs > 0)
            args.addArray ({ body.isNotEmpty() ? body : juce::String ("Quillmaren: 1.0.1\n"), juce::String (delayMs) });
        if (! dir.getFile().createDirectory() || ! process.start (args, 0))
            return;
        const auto portFile = dir.getFile().getChildFile ("port");
        pumpUntil ([&] { return portFile.existsAsFile(); }, 20000);
        port = portFile.loadFileAsString().getIntValue();
    }

    ~VersionServer()
    {
        if (process.isRunning())
            process.kill();
        process.waitForProcessToFinish (5000);
        dir.getFile().deleteRecursively();
    }

    bool isListening() const { return port > 0; }
    juce::String url() const { return "http://127.0.0.1:" + juce::String (port) + "/version.txt"; }

    // Events of the server's log: "request" (a request arrived), "closed" (the client went away
    // while the server was still sending), "done" (the whole answer was sent).
    int count (const juce::String& event) const
    {
        juce::StringArray lines;
        lines.addLines (dir.getFile().getChildFile ("log").loadFileAsString());
        int n = 0;
        for (const auto& l : lines)
            n += l.startsWith (event + " ") ? 1 : 0;
        return n;
    }
    int requests() const { return count ("request"); }

private:
    juce::TemporaryFile dir;
    juce::ChildProcess process;
    int port = 0;

    JUCE_DECLARE_NON_COPYABLE (VersionServer)
};
} // namespace qmtest
