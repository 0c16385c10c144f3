#include <QCoreApplication>
#include "app/reply/dispatcher.h"

#include "app/commands/commands.h"
#include "app/reply/decoders.h"
#include "modbus/frame.h"
#include "modbus/frameview.h"

namespace reply {

QString FrameLogLine(const QString &prefix, const QByteArray &frame) { return prefix + kCRLF + BytesToHexText(frame); }

Dispatch ParseTake(commands::ReplyKind kind, const QByteArray &rxFrame, int inputTypePos)
{
    Dispatch d;
    // During a port scan the window takes nothing; a take handed in anyway is ignored.
    if (kind == commands::ReplyKind::Ignore)
        return d;
    if (rxFrame.size() < 2 || !CheckFrameCRC(rxFrame, int(rxFrame.size()))) {
        d.take = Take::BadCrc;
        return d;
    }
    // A frame with a right CRC that cannot answer the request (another function,
    // a short frame) is shown nowhere; a kind that no row decodes expects nothing.
    const commands::ReplyRule *rule = commands::FindReplyRule(kind);
    const bool answers = rule && Answers(*rule, rxFrame);
    if (modbus::FrameView(rxFrame).isException() && rxFrame.size() == 5)
        d.take = Take::Exception;
    else if (answers || !rule)
        d.take = Take::Accepted;
    else
        d.take = Take::Mismatch;
    if (d.take == Take::Mismatch)
        return d;
    if (answers)
        d.decoded = Decode(*rule, rxFrame, inputTypePos);
    d.log = true;
    d.logText = FrameLogLine(QCoreApplication::translate("Monitor", "接收: "), rxFrame);
    return d;
}

} // namespace reply
