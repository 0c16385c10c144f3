// What a reply shows, by the decode rule of the row that sent the request.
#pragma once

#include "app/commands/commandtypes.h"
#include "app/reply/dispatcher.h"

#include <QCoreApplication>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace reply {

inline QString ResetDone() { return QCoreApplication::translate("Messages", "复位成功"); }
inline QString VoltageOnly() { return QCoreApplication::translate("Messages", "输入类型为电压/电流时有效"); }

// True when the frame can answer a request of the rule's row (function 03 with
// the byte count and length asked for, or the 8-byte echo of function 06 for
// the reset).
bool Answers(const commands::ReplyRule &rule, const QByteArray &frame);

// The rule's decoder on a frame that Answers accepted; a shorter frame shows
// nothing. inputTypePos is the position selected in IN_Type (-1 for none).
DecodeResult Decode(const commands::ReplyRule &rule, const QByteArray &frame, int inputTypePos);

} // namespace reply
