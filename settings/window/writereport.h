// The write's report as the settings window shows it: built from the typed
// result of the restore (each step's state, values and exception), in the
// window's language, with each item named as the grid names it ("K值 CH3",
// "K of CH3") and its command-line name ("k:3") in the line's tooltip.
#pragma once

#include "whole/restorejob.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class QPlainTextEdit;

namespace settingswindow {

struct ReportLine {
    QString text;
    QString tip; // the command-line names of the items the line names
};

// The grid's name of a change's item and index.
using CaptionOf = std::function<QString(const backup::Change &)>;

QVector<ReportLine> WriteReport(const whole::RestoreResult &r, const CaptionOf &caption);

// Tooltips for single lines of a plain-text pane: the line under the mouse
// shows its own tip. The tips travel with their lines when the pane drops
// its oldest ones.
class LineTips : public QObject {
    Q_OBJECT
public:
    explicit LineTips(QPlainTextEdit *pane);
    void append(const QString &text, const QString &tip = QString());
    // The tip of the pane's line (block) number; empty for a line without one.
    QString tipAt(int line) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPlainTextEdit *pane_;
    QObject *viewport_;
};

} // namespace settingswindow
