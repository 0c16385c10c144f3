// The read buttons of the window as rows: one register (or the twelve
// temperatures) read with function 03 into the control beside the button.
// A row holds everything about its button: the controls, the request and the
// reply kind; the reply shows in its register's form (module/valuetext.h).
// One generic builder runs every row.
#pragma once

#include "app/commands/commandtypes.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

namespace commands {

// How the control is cleared before the request goes out.
enum class ReadClear {
    Blank,           // text box set to " "
    Empty,           // text box set to "" (the offset box)
    NoSelection,     // drop-down list set to no selection
    AllTemperatures, // PT_T1 .. PT_T12 set to " "
};

struct ReadRow {
    const char *button;  // object name of the button
    ReplyKind kind;      // set by the button, finds this row again when the reply comes
    const char *control; // control that shows the value (nullptr: the twelve temperature boxes)
    ReadClear clear;
    Target target; // which list picks the register: none, CHx or DACch
    quint16 base;  // register, or base of the per-channel / per-relay block
    int count;     // registers asked for: 1, or 12 for the read of all temperatures
    Step kindAt;   // when ReplyKind is set
    Step clearAt;  // when the control is cleared
};

const QVector<ReadRow> &ReadRows();

// Object name of the temperature box of channel index ch (0 gives "PT_T1").
QString TemperatureBox(int ch);

// How the reply fills the control: the twelve temperatures, or one value in
// the form of the register the row reads (module::FormOfRegister).
DecodeRule ReadDecode(const ReadRow &row);

// The controls a row clears and its reply fills.
QStringList ReadTargets(const ReadRow &row);

// Runs a row on the window's state: the list test, ReplyKind, the clearing and
// the request text (station address piece, " 03 ", register, count).
CommandOutcome RunRead(const ReadRow &row, const FormState &form);

} // namespace commands
