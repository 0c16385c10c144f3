// The reads tests' fixture: one peer program on its pty for the whole run, a
// fresh window on it for every test function, and the monitor and the peer's
// log in the output of a test that failed.
#pragma once

#include "support/simprocess.h"
#include "support/windowharness.h"

#include <QtTest>
#include <memory>

namespace e2e_reads {

using e2e::kReceived;
using e2e::kSent;
using e2e::SimProcess;
using e2e::WindowHarness;

inline const QString kError = QStringLiteral("错误");

class PeerFixture {
protected:
    std::unique_ptr<SimProcess> m_peer;
    std::unique_ptr<WindowHarness> m_h;

    WindowHarness &h() { return *m_h; }

    // From initTestCase.
    void startPeer(const QString &program, const QStringList &arguments)
    {
        m_peer = std::make_unique<SimProcess>(program, arguments);
        QVERIFY2(m_peer->start(), qPrintable(m_peer->error()));
    }

    // From init: the window with the peer's pty open as COM1 at 9600 8N1.
    void openWindow()
    {
        m_h = std::make_unique<WindowHarness>(QStringList{m_peer->path()});
        QVERIFY2(h().open(1, 9600), qPrintable(h().messageTexts().join(QLatin1Char('|'))));
    }

    // From cleanup; logName names the peer's log in the output.
    void closeWindow(const char *logName)
    {
        if (m_h && QTest::currentTestFailed())
            qWarning("monitor:\n%s\n%s:\n%s", qPrintable(h().monitor()), logName, qPrintable(m_peer->output().right(3000)));
        m_h.reset();
    }
};

} // namespace e2e_reads
