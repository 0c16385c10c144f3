// Checks shared by the write tests: a write button's exchange as the monitor
// logs it, and the module's echo of it.
#pragma once

#include "support/windowharness.h"

#include <QString>
#include <QStringList>

namespace e2e_writes {

// Clicks a write button and waits for the module's answer. True when exactly
// one frame went out and the answer is the module's echo of it: for function
// 06 the frame itself, for function 16 its first six bytes with their CRC
// (the window only logs takes whose CRC is right). *why says what differed.
inline bool WriteEchoed(e2e::WindowHarness &h, const QString &button, QString *why)
{
    const int sentBefore = int(h.frames(e2e::kSent).size());
    if (!h.exchange(button)) {
        *why = QStringLiteral("%1: no answer\n%2").arg(button, h.monitor());
        return false;
    }
    const QStringList sent = h.frames(e2e::kSent);
    if (sent.size() != sentBefore + 1) {
        *why = QStringLiteral("%1: %2 frames sent\n%3").arg(button).arg(sent.size() - sentBefore).arg(h.monitor());
        return false;
    }
    const QByteArray request = e2e::BytesOfHex(sent.last());
    const QByteArray answer = e2e::BytesOfHex(h.frames(e2e::kReceived).last());
    bool ok = false;
    if (request.size() >= 2 && quint8(request.at(1)) == 0x06)
        ok = answer == request;
    else if (request.size() >= 9 && quint8(request.at(1)) == 0x10)
        ok = answer.size() == 8 && answer.left(6) == request.left(6);
    if (!ok)
        *why = QStringLiteral("%1: sent %2, answered %3").arg(button, sent.last(), h.frames(e2e::kReceived).last());
    return ok;
}

} // namespace e2e_writes
