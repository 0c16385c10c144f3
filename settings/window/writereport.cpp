/*
 * Turns the result of a write into report lines and shows a tool tip for each line that has one.
 * The steps are sorted by their state into sections, which are then put out in a fixed order,
 * followed by the communication settings left out, the error and the outcome of a restart. A
 * line's tip carries item names and is empty where no item belongs to it. In the pane the tip is
 * stored with the text block itself, so hovering only has to find the block under the mouse.
 */
#include "settings/window/writereport.h"

#include "backup/settings.h"
#include "widgets/failuretext.h"
#include "widgets/language.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolTip>

namespace settingswindow {

namespace {

// The two lists run in parallel: the tip at an index belongs to the line at that index, so always
// append to both.
struct Section {
    QStringList lines;
    QStringList tips;
};

// The texts go into one arg call, which fills all places in a single pass; a "%1" inside a caption
// or value is therefore not replaced again.
QString ChangeLine(const backup::Change &c, const CaptionOf &caption)
{
    return QCoreApplication::translate("WriteReport", "%1：%2 → %3")
        .arg(caption(c), widgets::ShownValue(c.fromText), widgets::ShownValue(c.toText));
}

// Once set on a block, the object belongs to the text document, which deletes it along with the
// block.
class Tip : public QTextBlockUserData {
public:
    explicit Tip(QString text) : text(std::move(text)) { }
    QString text;
};

} // namespace

QVector<ReportLine> WriteReport(const whole::RestoreResult &r, const CaptionOf &caption)
{
    Section verified, written, mismatched, refused, failed, notWritten;
    for (const whole::RestoreStep &s : r.steps) {
        const QString name = s.change.item();
        switch (s.state) {
        case whole::StepState::Verified:
            verified.lines << ChangeLine(s.change, caption);
            verified.tips << name;
            break;
        case whole::StepState::Written:
            written.lines << ChangeLine(s.change, caption);
            written.tips << name;
            break;
        // The value read back is raw and needs the change's setting to become text, so that
        // pointer must be set here.
        case whole::StepState::Mismatch:
            mismatched.lines << QCoreApplication::translate("WriteReport", "%1（读回为 %2）")
                                    .arg(ChangeLine(s.change, caption),
                                         widgets::ShownValue(backup::Text(*s.change.setting, s.readBack)));
            mismatched.tips << name;
            break;
        case whole::StepState::Refused:
            refused.lines << QCoreApplication::translate("WriteReport", "%1：%2")
                                 .arg(ChangeLine(s.change, caption), widgets::ExceptionMeaning(s.exceptionCode));
            refused.tips << name;
            break;
        case whole::StepState::Failed:
            failed.lines << ChangeLine(s.change, caption);
            failed.tips << name;
            break;
        // A step still only planned when the result arrives was not written either, so both states
        // share a section.
        case whole::StepState::NotWritten:
        case whole::StepState::Planned:
            notWritten.lines << ChangeLine(s.change, caption);
            notWritten.tips << name;
            break;
        }
    }
    QVector<ReportLine> out;
    if (r.clone)
        out.append({QCoreApplication::translate("WriteReport",
                                                "文件来自硬件随机编号为 %1 的模块，本模块为 %2：将其设置复制到本模块")
                        .arg(r.fileId)
                        .arg(r.moduleId),
                    QString()});
    // An empty section leaves out its heading too. Three verified steps give a heading with %n
    // shown as 3 and all three names as its tip, then three indented lines with one name each.
    auto section = [&out](const char *title, const Section &s) {
        if (s.lines.isEmpty())
            return;
        out.append({QCoreApplication::translate("WriteReport", title, nullptr, int(s.lines.size())),
                    s.tips.join(QStringLiteral(", "))});
        for (qsizetype i = 0; i < s.lines.size(); ++i)
            out.append({QStringLiteral("  ") + s.lines.at(i), s.tips.at(i)});
    };
    // The macro only marks the literal for translation; the lookup happens in the lambda, where
    // the title is a variable the extraction tool can't read.
    section(QT_TRANSLATE_N_NOOP("WriteReport", "已写入，读回一致（%n 项）："), verified);
    section(QT_TRANSLATE_N_NOOP("WriteReport", "已写入，未读回（%n 项）："), written);
    section(QT_TRANSLATE_N_NOOP("WriteReport", "已写入，但模块中为另一个值（%n 项）："), mismatched);
    section(QT_TRANSLATE_N_NOOP("WriteReport", "被模块拒绝（模块以异常应答，保留了原值）（%n 项）："), refused);
    section(QT_TRANSLATE_N_NOOP("WriteReport", "写入未确认（没有应答，模块可能已接受也可能没有）（%n 项）："), failed);
    section(QT_TRANSLATE_N_NOOP("WriteReport", "未写入（%n 项）："), notWritten);
    if (!r.commLeft.isEmpty()) {
        QStringList lines, tips;
        for (const backup::Change &c : r.commLeft) {
            lines << ChangeLine(c, caption);
            tips << c.item();
        }
        out.append(
            {QCoreApplication::translate("WriteReport", "%n 个通信参数不同，未写入：", nullptr, int(lines.size())),
             tips.join(QStringLiteral(", "))});
        for (qsizetype i = 0; i < lines.size(); ++i)
            out.append({QStringLiteral("  ") + lines.at(i), tips.at(i)});
    }
    // Lines of failed steps carry no reason of their own; the error is told once, here.
    if (r.error.kind != connection::Failure::None)
        out.append({widgets::FailureText(r.error), QString()});
    if (r.restarted) {
        // An empty list of differences proves nothing if an error occurred, so success is reported
        // only when both are absent.
        if (r.afterRestart.isEmpty() && r.error.kind == connection::Failure::None) {
            out.append({QCoreApplication::translate("WriteReport", "已重启：模块在 %1 上应答，并保存了写入的值")
                            .arg(widgets::DescribeLine(r.after)),
                        QString()});
        }
        // In these changes fromText is what the module holds after the restart and toText what was
        // written.
        for (const backup::Change &c : r.afterRestart)
            out.append({QCoreApplication::translate("WriteReport", "重启后不同：%1 为 %2，写入的是 %3")
                            .arg(caption(c), widgets::ShownValue(c.fromText), widgets::ShownValue(c.toText)),
                        c.item()});
    }
    return out;
}

LineTips::LineTips(QPlainTextEdit *pane) : QObject(pane), pane_(pane), viewport_(pane->viewport())
{
    viewport_->installEventFilter(this);
}

void LineTips::append(const QString &text, const QString &tip)
{
    pane_->appendPlainText(text);
    // The tip goes to the last block only, so a text with a tip must be a single line.
    if (!tip.isEmpty())
        pane_->document()->lastBlock().setUserData(new Tip(tip));
}

// A line without a tip, or a number beyond the end, yields no user data and so an empty string.
QString LineTips::tipAt(int line) const
{
    const QTextBlock b = pane_->document()->findBlockByNumber(line);
    const auto *tip = dynamic_cast<const Tip *>(b.userData());
    return tip ? tip->text : QString();
}

bool LineTips::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport, not pane_->viewport(): the pane may be half destroyed when
    // its viewport's last events come.
    if (event->type() == QEvent::ToolTip && watched == viewport_) {
        auto *help = static_cast<QHelpEvent *>(event);
        // Block numbers count appended lines, not rows on screen, so a wrapped line shows the same
        // tip on all its rows.
        const QString tip = tipAt(pane_->cursorForPosition(help->pos()).blockNumber());
        // Hiding takes away the tip of the line hovered before, which could otherwise stay up.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, pane_->viewport());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace settingswindow
