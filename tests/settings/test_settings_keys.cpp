// The settings window from the keyboard, on corvane-sim over a pty: Tab
// reaches every grid and button, F5 reads all, an edit typed into a cell and
// written with Ctrl+Return reaches the module, Enter and Esc in an editor,
// F1 and Ctrl+Q.
#include "settingsrig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTextBrowser>

using settingstest::kWaitMs;
using settingstest::Rig;

class TestSettingsKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<Rig> rig_;

    // Connected, read, live paused, the window active with the focus in the channel grid.
    bool ready()
    {
        rig_ = std::make_unique<Rig>();
        QString error;
        if (!rig_->start(&error)) {
            qWarning() << "simulator:" << error;
            return false;
        }
        rig_->pauseLive(true);
        if (!rig_->connectCom1() || !rig_->readAll())
            return false;
        rig_->w()->activateWindow();
        if (!QTest::qWaitForWindowActive(rig_->w()))
            return false;
        rig_->w()->channelView()->setFocus();
        return QApplication::focusWidget() == rig_->w()->channelView();
    }

    // The open editor of the current cell (closed ones linger until deleted).
    static QLineEdit *EditorOf(grid::GridView *view)
    {
        return qobject_cast<QLineEdit *>(view->indexWidget(view->currentIndex()));
    }

    static QString Focused()
    {
        QWidget *f = QApplication::focusWidget();
        return f ? f->objectName() : QString();
    }

private slots:
    // A committed edit is the view's own: Qt says nothing about editors.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("does not belong to this view"))); }

    void cleanup()
    {
        if (QTest::currentTestFailed() && rig_ && rig_->w())
            qWarning().noquote() << "message:" << rig_->w()->messageText() << "\nsimulator log (end):\n"
                                 << rig_->log().right(2000);
        if (rig_ && rig_->w()) {
            rig_->answer(true);
            rig_->w()->discardChanges();
        }
        rig_.reset();
    }

    // Tab and Shift+Tab run through every grid and button and come back; they
    // never stay inside a grid.
    void tabReachesEveryControl()
    {
        QVERIFY(ready());
        QVERIFY(rig_->w()->channels()->setData(rig_->at(QStringLiteral("k"), 0), QStringLiteral("2")));
        const QStringList wanted{QStringLiteral("tblChannels"), QStringLiteral("tblRelays"),
                                 QStringLiteral("tblModule"),   QStringLiteral("cmdReadAll"),
                                 QStringLiteral("cmdWrite"),    QStringLiteral("cmdDiscard"),
                                 QStringLiteral("cmdSave"),     QStringLiteral("cmdOpen"),
                                 QStringLiteral("cmdCompare"),  QStringLiteral("cmdConnect")};
        for (const Qt::KeyboardModifier direction : {Qt::NoModifier, Qt::ShiftModifier}) {
            rig_->w()->channelView()->setFocus();
            QStringList seen;
            int presses = 0;
            do {
                QTest::keyClick(QApplication::focusWidget(), direction == Qt::NoModifier ? Qt::Key_Tab : Qt::Key_Backtab,
                                direction);
                seen << Focused();
                ++presses;
            } while (Focused() != QStringLiteral("tblChannels") && presses < 200);
            QVERIFY2(presses < 60, qPrintable(seen.join(QLatin1Char(' '))));
            for (const QString &name : wanted)
                QVERIFY2(seen.contains(name), qPrintable(name + QStringLiteral(" not in: ") + seen.join(QLatin1Char(' '))));
        }
    }

    // F5 reads all again; an edit typed into K of CH1 and written with
    // Ctrl+Return while its editor is still open reaches the module.
    void f5AndCtrlReturnWrite()
    {
        QVERIFY(ready());
        QSignalSpy read(rig_->w(), &settingswindow::SettingsWindow::readFinished);
        QTest::keyClick(rig_->w()->channelView(), Qt::Key_F5);
        QVERIFY(read.count() > 0 || read.wait(kWaitMs));
        QVERIFY(rig_->cell(QStringLiteral("k"), 0).known);

        grid::GridView *view = rig_->w()->channelView();
        view->setCurrentIndex(rig_->at(QStringLiteral("k"), 0));
        QTest::keyClick(view, Qt::Key_Return);
        auto *line = EditorOf(view);
        QVERIFY(line);
        QVERIFY(view->editorOpen());
        QTest::keyClicks(line, QStringLiteral("11001"));
        const qsizetype from = rig_->log().size();
        QSignalSpy written(rig_->w(), &settingswindow::SettingsWindow::writeFinished);
        QTest::keyClick(line, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(written.count() > 0 || written.wait(kWaitMs));
        QCOMPARE(rig_->cell(QStringLiteral("k"), 0).mark, grid::Mark::Written);
        QCOMPARE(rig_->text(QStringLiteral("k"), 0), QStringLiteral("11001"));
        QCOMPARE(settingstest::WritesIn(rig_->log().mid(from)).size(), 1);
    }

    // Enter commits and moves down; F2 edits; Esc abandons; a refused value
    // shows on its cell.
    void enterEscAndRefusal()
    {
        QVERIFY(ready());
        grid::GridView *view = rig_->w()->channelView();
        const QModelIndex k1 = rig_->at(QStringLiteral("k"), 0);
        view->setCurrentIndex(k1);
        QTest::keyClick(view, Qt::Key_F2);
        auto *line = EditorOf(view);
        QVERIFY(line);
        line->setText(QStringLiteral("77"));
        QTest::keyClick(line, Qt::Key_Return);
        // The delegate commits after the editor has seen the key.
        QTRY_COMPARE(rig_->cell(QStringLiteral("k"), 0).editText, QStringLiteral("77"));
        QTRY_VERIFY(!view->editorOpen());
        QCOMPARE(view->currentIndex(), rig_->at(QStringLiteral("b"), 0));

        QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
        line = EditorOf(view);
        QVERIFY(line);
        line->setText(QStringLiteral("5"));
        QTest::keyClick(line, Qt::Key_Escape);
        QTRY_VERIFY(!view->editorOpen());
        QVERIFY(!rig_->cell(QStringLiteral("b"), 0).edit);

        view->setCurrentIndex(k1);
        QTest::keyClick(view, Qt::Key_Return);
        line = EditorOf(view);
        QVERIFY(line);
        line->setText(QStringLiteral("70000"));
        QTest::keyClick(line, Qt::Key_Return);
        QTRY_COMPARE(rig_->cell(QStringLiteral("k"), 0).mark, grid::Mark::Refused);
        QVERIFY2(rig_->tip(QStringLiteral("k"), 0).contains(QStringLiteral("70000")), qPrintable(rig_->tip(QStringLiteral("k"), 0)));

        QCOMPARE(rig_->cell(QStringLiteral("k"), 0).editText, QStringLiteral("77"));

        // Ctrl+Z through the menu's shortcut takes the refusal back, then the
        // edit; Ctrl+Y redoes the edit.
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(rig_->cell(QStringLiteral("k"), 0).mark, grid::Mark::Edited);
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!rig_->w()->hasEdits());
        QCOMPARE(rig_->cell(QStringLiteral("k"), 0).mark, grid::Mark::None);
        QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(rig_->cell(QStringLiteral("k"), 0).editText, QStringLiteral("77"));
    }

    // A column of 12 values from a text editor, Ctrl+V on K of CH1: K CH1-CH12,
    // nothing else; Ctrl+C then Ctrl+V of the grid's own block keeps its shape.
    void ctrlVColumnFillsTheRow()
    {
        QVERIFY(ready());
        QStringList values;
        for (int i = 1; i <= 12; ++i)
            values << QString::number(11000 + i);
        QApplication::clipboard()->setText(values.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        grid::GridView *view = rig_->w()->channelView();
        view->setCurrentIndex(rig_->at(QStringLiteral("k"), 0));
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        QStringList edited = rig_->marked(grid::Mark::Edited);
        QStringList wanted;
        for (int i = 1; i <= 12; ++i)
            wanted << QStringLiteral("k:%1").arg(i);
        edited.sort();
        wanted.sort();
        QCOMPARE(edited, wanted);
        QCOMPARE(rig_->text(QStringLiteral("k"), 11), QStringLiteral("11012"));
        QVERIFY2(rig_->w()->messageText().contains(QStringLiteral("横向")), qPrintable(rig_->w()->messageText()));

        // K and B of CH1, copied in the grid, pasted on CH5 through the menu's action.
        const QModelIndex k1 = rig_->at(QStringLiteral("k"), 0), b1 = rig_->at(QStringLiteral("b"), 0);
        view->selectionModel()->select(QItemSelection(k1, b1), QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        const QModelIndex k5 = rig_->at(QStringLiteral("k"), 4);
        view->selectionModel()->select(k5, QItemSelectionModel::ClearAndSelect);
        view->setCurrentIndex(k5);
        rig_->w()->actions().paste->trigger();
        QCOMPARE(rig_->text(QStringLiteral("b"), 4), rig_->text(QStringLiteral("b"), 0));
        QCOMPARE(rig_->text(QStringLiteral("k"), 4), QStringLiteral("11001"));
    }

    // The menu bar holds the five menus; F1 shows the manual, Ctrl+Q closes.
    void menusHelpAndQuit()
    {
        QVERIFY(ready());
        QStringList menus;
        for (QAction *a : rig_->w()->menuBar()->actions())
            menus << a->text().section(QLatin1Char('('), 0, 0);
        QCOMPARE(menus, (QStringList{QStringLiteral("文件"), QStringLiteral("模块"), QStringLiteral("编辑"),
                                     QStringLiteral("语言"), QStringLiteral("帮助")}));
        auto *write = rig_->w()->findChild<QAbstractButton *>(QStringLiteral("cmdWrite"));
        QVERIFY2(write->toolTip().contains(QStringLiteral("Ctrl+Return")), qPrintable(write->toolTip()));

        // A file saved is offered again under 最近的文件.
        const QString saved = rig_->file(QStringLiteral("m.json"));
        QVERIFY(rig_->w()->saveTo(saved));
        QStringList recent;
        for (QAction *a : rig_->w()->actions().recent->actions())
            recent << a->text();
        QCOMPARE(recent, QStringList{saved});

        QTest::keyClick(rig_->w()->channelView(), Qt::Key_F1);
        auto *help = rig_->w()->findChild<QDialog *>(QStringLiteral("dlgHelp"));
        QVERIFY(help && help->isVisible());
        auto *text = help->findChild<QTextBrowser *>(QStringLiteral("txtManual"));
        QVERIFY(text->toPlainText().contains(QStringLiteral("corvane-settings")));
        help->close();

        rig_->w()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig_->w()));
        QTest::keyClick(rig_->w()->channelView(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!rig_->w()->isVisible());
    }
};

QTEST_MAIN(TestSettingsKeys)
#include "test_settings_keys.moc"
