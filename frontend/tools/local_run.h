// Helpers for programs that drive the application against a server of their
// own on this machine: the end-to-end test, the screenshot tour, the benchmark.
#pragma once

#include "platform/loopback.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

// A loopback port nothing listens on right now; 0 when the system has none to
// give.
inline int freePort()
{
    const orvane::Result<int> port = orvane::platform::FreeLoopbackPort();
    return port.ok() ? port.value() : 0;
}

// Runs the event loop until condition holds; false when ms pass first.
inline bool waitFor(const std::function<bool()> &condition, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
