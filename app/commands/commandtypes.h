// The shape shared by every command row: what it reads from the window, what
// it asks the window to do, and how the reply to its request is shown.
// Command builders are pure functions from a FormState to a CommandOutcome,
// so tests run them without a window.
#pragma once

#include "app/commands/replykind.h"
#include "module/valuetext.h"

#include <QCoreApplication>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace commands {

// Message texts of the window, exactly as the user sees them.
namespace msg {
inline const QString LineBreak = QStringLiteral("\n");
// In the window's language (these are the texts under Chinese).
inline QString SelectChannel() { return QCoreApplication::translate("Messages", "请先选择通道"); }
inline QString SelectFirst() { return QCoreApplication::translate("Messages", "请先选择"); }
inline QString SelectType() { return QCoreApplication::translate("Messages", "请先选择类型"); }
inline QString EnterNumber() { return QCoreApplication::translate("Messages", "请输入正确的数值"); }
inline QString PortNotOpen() { return QCoreApplication::translate("Messages", "串口未打开!"); }
} // namespace msg

// What a request is addressed to besides the station: the module itself, the
// channel chosen in CHx, or the relay chosen in DACch (whose position is then
// added to the row's register).
enum class Target { Module, Channel, Relay };

// When a row sets ReplyKind, or clears its control: before any test, after the
// channel or relay test, or only once the value has passed too. A refusal
// after that point leaves it done. A read has no value test, so for a read
// AfterValue is AfterTarget; a row addressed to the module has no target test,
// so First and AfterTarget are one. The address box is tested last of all.
enum class Step { First, AfterTarget, AfterValue };

// What the window takes from a reply.
enum class ReplyShape {
    None,            // nothing is decoded: the take is only logged
    ResetEcho,       // message when the echo carries the communication reset code
    Value,           // one register, shown in its form
    AllTemperatures, // twelve temperatures into PT_T1 .. PT_T12
};

// The decode rule of a row. A value shows in the form the module library gives
// its register (a list form as the selected position, with the number of the
// list's entries); the controls it fills are the row's own.
struct DecodeRule {
    ReplyShape shape = ReplyShape::None;
    module::ValueForm form = module::ValueForm::None;
    int entries = 0;
};

// What the reply path needs of the row whose request is in flight.
struct ReplyRule {
    ReplyKind kind = ReplyKind::LogOnly;
    QString button; // the row's button
    DecodeRule decode;
    QStringList controls; // the one control it fills, or the twelve boxes; none for the reset echo
};

// The kind of widget a row expects under a control name.
enum class Widget { Button, Box, List };

// One control that a row names, for the start-up check of the window.
struct NamedControl {
    QString row;  // the row's button, or "frmMain" for the controls every row reads
    QString name; // object name
    Widget widget;
};

// What a handler reads: the address box, the channel and relay lists, and the
// texts and positions of the value controls by object name.
struct FormState {
    QString slaveAddr;            // Slaveaddr
    int channel = -1;             // CHx position, -1 none
    int relay = -1;               // DACch position, -1 none
    QHash<QString, QString> text; // text box name -> text
    QHash<QString, int> position; // list name -> position (-1 none)

    QString boxText(const QString &name) const { return text.value(name); }
    int listPosition(const QString &name) const { return position.value(name, -1); }
};

// What the window does with it, in this order: set ReplyKind, set the texts and
// clear the lists, show the message, then send the request (when not empty).
// A command that shows a message sends nothing.
struct CommandOutcome {
    std::optional<ReplyKind> replyKind;
    QHash<QString, QString> setText; // box name -> new text (" " clears a box)
    QStringList clearLists;          // list names set to no selection
    QString message;                 // message box text, empty for none
    QString request;                 // request text without CRC, empty for none

    bool sends() const { return !request.isEmpty(); }
};

} // namespace commands
