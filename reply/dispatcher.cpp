#include "reply/dispatcher.h"

#include "modbus/frame.h"
#include "reply/decoders.h"

namespace reply {

QString FrameLogLine(const QString &prefix, const QByteArray &frame)
{
    return prefix + kCRLF + BytesToHexText(frame);
}

Dispatch ParseTake(int kind, const QByteArray &rxFrame, int inputTypePos)
{
    Dispatch d;
    // During a port scan the window takes nothing; a take handed in anyway is ignored.
    if (kind == -1 || rxFrame.size() < 2 || !CheckFrameCRC(rxFrame, int(rxFrame.size())))
        return d;
    // A frame with a right CRC that cannot answer the request (an exception reply,
    // another function, a short frame) is logged but shown nowhere.
    if (AnswersKind(kind, rxFrame))
        d.decoded = Decode(kind, rxFrame, inputTypePos);
    d.log = true;
    d.logText = FrameLogLine(QStringLiteral("接收: "), rxFrame);
    return d;
}

} // namespace reply
