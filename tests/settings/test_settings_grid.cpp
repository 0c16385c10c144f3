// The window without a line: its names, the grids' rows by item name, the
// number rules of setData, undo, paste and copy.
#include "settings/grid/gridmodel.h"
#include "settings/grid/gridview.h"
#include "settings/window/settingswindow.h"

#include <QAbstractButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using grid::Mark;

// Puts values into a settings window that is not connected to a module and checks what its three
// grid models keep, show and report. The init and cleanup slots run around every test and every
// data row, so edits, marks and undo steps never carry over from one to the next. Tests reach
// cells by item name and 0-based column through find, change them with setData, PasteBlock or
// showSteps, then read back the text, the mark and the tooltip. The undo and discard checks go
// through the window, because it spans the grids.
class TestSettingsGrid : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Declared after dir_, so it is destroyed first and the folder outlives the window whose
    // settings file lies in it. Model pointers and indexes taken from it hold only within one
    // test.
    std::unique_ptr<settingswindow::SettingsWindow> w_;

    // Reads the item names from the header's UserRole; the display role gives the visible label
    // instead, such as K值 for k. The list keeps row order, so comparing it also pins the order of
    // the rows.
    QStringList rowNames(const QAbstractItemModel *m) const
    {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->headerData(r, Qt::Vertical, Qt::UserRole).toString();
        return out;
    }

private slots:
    void init()
    {
        // Each call hands out a new QSettings owned by the caller, but always on the same file, so
        // stored settings can pass from one test's window to the next, unlike edits.
        w_ = std::make_unique<settingswindow::SettingsWindow>([this] {
            return std::make_unique<QSettings>(dir_.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        });
        // Answers yes at once, as nobody is there to press a button in a question box.
        w_->setConfirm([](const QString &) { return true; });
    }
    // Also runs after a failed test. Without it, the assignment in init would build the new window
    // before destroying the old one.
    void cleanup() { w_.reset(); }

    void namesForTestsAndTools()
    {
        QCOMPARE(w_->objectName(), QStringLiteral("frmSettings"));
        // findChild matches both type and object name, so a renamed button and one turned into
        // another kind of widget fail alike; the message names it.
        for (const char *name : {"cmdConnect", "cmdReadAll", "cmdWrite", "cmdSave", "cmdOpen", "cmdCompare"})
            QVERIFY2(w_->findChild<QAbstractButton *>(QLatin1String(name)), name);
        for (const char *name : {"tblChannels", "tblRelays", "tblModule"})
            QVERIFY2(w_->findChild<QAbstractItemView *>(QLatin1String(name)), name);
        QCOMPARE(rowNames(w_->channels()),
                 (QStringList{"temp", "input-type", "enable", "offset", "conv-high", "conv-low", "error-output", "k",
                              "b", "raw", "resistance"}));
        QCOMPARE(rowNames(w_->relays()), (QStringList{"relay-mode", "relay-source", "relay-high", "relay-low"}));
        QCOMPARE(rowNames(w_->moduleGrid()), (QStringList{"address", "baud", "parity", "stop", "id", "device-temp"}));
        QCOMPARE(w_->channels()->columnCount(), 12);
        QCOMPARE(w_->channels()->headerData(11, Qt::Horizontal).toString(), QStringLiteral("CH12"));
        QCOMPARE(w_->relays()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("R1"));
        // Row 7 counted from 0 is k in the list above.
        QCOMPARE(w_->channels()->headerData(7, Qt::Vertical).toString(), QStringLiteral("K值"));
        // The settings a backup holds are editable, the live values are not.
        QCOMPARE(w_->channels()->editableCount() + w_->relays()->editableCount() + w_->moduleGrid()->editableCount(),
                 12 * 8 + 6 * 4 + 4);
        // The expected sum above is 8 of the 11 channel rows times 12 channels (96), 4 relay rows
        // times 6 relays (24) and 4 module cells, 124 in all. Cell (0, 0) is temp of CH1, a live
        // value.
        QVERIFY(!(w_->channels()->flags(w_->channels()->index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(w_->channels()->index(0, 0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("未读取")));
    }

    // setData under the module's rules: the register word it keeps, or refused.
    void numberRules_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        // Empty for a refused text, because the cell was never read and has no earlier value to
        // fall back on.
        QTest::addColumn<QString>("shown");
        QTest::newRow("k whole") << "k" << "1234" << true << "1234";
        // A negative whole number is kept as its 16-bit pattern, and K shows that word unsigned:
        // -1 is 0xFFFF, so 65535.
        QTest::newRow("k pattern of -1") << "k" << "-1" << true << "65535";
        QTest::newRow("k 70000") << "k" << "70000" << false << "";
        // A tie goes to the even neighbour, so 2.5 gives 2 where ordinary rounding up would give
        // 3.
        QTest::newRow("k half to even") << "k" << "2.5" << true << "2";
        // Kept in tenths: 12.35 is 123.5 tenths, which rounds to the even 124 and shows as 12.4.
        QTest::newRow("conv-high tenths") << "conv-high" << "12.35" << true << "12.4";
        // Would be 100005 tenths, more than a 16-bit word can hold.
        QTest::newRow("conv-high 10000.5") << "conv-high" << "10000.5" << false << "";
        // The lowest signed value, -32768 tenths; unlike K, this item shows its sign again.
        QTest::newRow("offset negative") << "offset" << "-3276.8" << true << "-3276.8";
        QTest::newRow("offset words") << "offset" << "ten" << false << "";
        QTest::newRow("enable entry") << "enable" << "20HZ" << true << "20HZ";
        QTest::newRow("enable unknown") << "enable" << "7HZ" << false << "";
        QTest::newRow("input type entry") << "input-type" << "PT1000三线" << true << "PT1000三线";
        // A plausible number is still refused, because the row itself takes no edits.
        QTest::newRow("temp is read only") << "temp" << "20" << false << "";
        QTest::newRow("raw is read only") << "raw" << "1" << false << "";
    }
    void numberRules()
    {
        QFETCH(QString, item);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(QString, shown);
        grid::GridModel *m = w_->channels();
        // Column 4 is CH5, as columns count from 0.
        const QModelIndex at = m->find(item, 4);
        QVERIFY(at.isValid());
        QCOMPARE(m->setData(at, text), taken);
        QCOMPARE(at.data().toString(), shown);
        // A text refused by setData leaves the mark as it was; the Refused mark in the tests below
        // comes from PasteBlock.
        QCOMPARE(m->cell(at.row(), at.column()).mark, taken ? Mark::Edited : Mark::Unread);
        QString why;
        // check must give the same verdict as setData, or a text could be announced as valid and
        // then not be taken.
        QCOMPARE(bool(m->check(at, text, &why)), taken);
        if (!taken)
            QVERIFY2(why.contains(text), qPrintable(why));
    }

    void undoAndDiscard()
    {
        grid::GridModel *m = w_->channels();
        QVERIFY(m->setData(m->find(QStringLiteral("k"), 0), QStringLiteral("10")));
        QVERIFY(m->setData(m->find(QStringLiteral("k"), 0), QStringLiteral("20")));
        // An edit in another grid, made last, so that the first undo must pick the newest step
        // across grids and not the newest one in the channel grid.
        QVERIFY(w_->relays()->setData(w_->relays()->find(QStringLiteral("relay-low"), 2), QStringLiteral("1.5")));
        w_->undo();
        QVERIFY(!w_->relays()->hasEdits());
        QCOMPARE(m->find(QStringLiteral("k"), 0).data().toString(), QStringLiteral("20"));
        // Goes back to the earlier edit, 10, and not to the unread cell: two edits of one cell are
        // two steps.
        w_->undo();
        QCOMPARE(m->find(QStringLiteral("k"), 0).data().toString(), QStringLiteral("10"));
        // Drops the edit that undo left, so the cell is empty again as before the first setData.
        w_->discardChanges();
        QVERIFY(!w_->hasEdits());
        QVERIFY(m->find(QStringLiteral("k"), 0).data().toString().isEmpty());
    }

    // Pasting: pieces beyond the grid are counted, empty pieces skipped,
    // refused ones marked with the rule.
    void pasteBlock()
    {
        grid::GridModel *m = w_->relays();
        const QModelIndex anchor = m->find(QStringLiteral("relay-high"), 4);
        // From R5 only two columns remain. The first line puts 1 on relay-high of R5, skips R6 for
        // the empty piece and has no column for 3; the second is refused x on relay-low of R5 and
        // puts 5 on R6. That makes two taken, one refused, one outside.
        const grid::PasteResult r = grid::PasteBlock(*m, anchor, QStringLiteral("1\t\t3\nx\t5\n"));
        QCOMPARE(r.taken, 2);
        QCOMPARE(r.refused, 1);
        QCOMPARE(r.outside, 1);
        QCOMPARE(m->find(QStringLiteral("relay-high"), 4).data().toString(), QStringLiteral("1.0"));
        QCOMPARE(m->find(QStringLiteral("relay-high"), 5).data().toString(), QString());
        QCOMPARE(m->find(QStringLiteral("relay-low"), 5).data().toString(), QStringLiteral("5.0"));
        const QModelIndex refused = m->find(QStringLiteral("relay-low"), 4);
        QCOMPARE(m->cell(refused.row(), refused.column()).mark, Mark::Refused);
        // The limits are those of a signed 16-bit word in tenths, -32768 to 32767.
        QVERIFY(refused.data(Qt::ToolTipRole).toString().contains(QStringLiteral("-3276.8 至 3276.7")));
        w_->undo(); // the paste is one step
        QVERIFY(!m->hasEdits());
    }

    // Paste by shape: a column of one value per channel (relay) fills the
    // row; the grid's own copy keeps its shape; values past the end are
    // refused and named.
    void pasteByShape_data()
    {
        QTest::addColumn<QString>("anchor"); // item:n, 1-based
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asCopied");
        QTest::addColumn<QStringList>("edited");
        // The names PasteBlock gives to pieces that found no cell, in the order of the text.
        QTest::addColumn<QStringList>("outside");
        QStringList twelve, kAll, kFrom3;
        for (int i = 1; i <= 12; ++i) {
            // The values run from 11001 to 11012, so each one tells which channel it belongs to.
            twelve << QString::number(11000 + i);
            kAll << QStringLiteral("k:%1").arg(i);
            if (i >= 3)
                kFrom3 << QStringLiteral("k:%1").arg(i);
        }
        // The line end after the last value must not count as a thirteenth line, or the column
        // would no longer match the 12 channels.
        const QString column = twelve.join(QLatin1Char('\n')) + QLatin1Char('\n');
        QTest::newRow("12 lines on K of CH1 fill K CH1-CH12")
            << "k:1" << column << false << kAll << QStringList();
        QTest::newRow("12 lines on K of CH3: two past the row's end")
            << "k:3" << column << false << kFrom3
            << QStringList{QStringLiteral("第 11 行“11011”"), QStringLiteral("第 12 行“11012”")};
        QTest::newRow("12 lines with CR LF") << "k:1" << QString(column).replace("\n", "\r\n") << false << kAll
                                             << QStringList();
        QTest::newRow("6 lines on a relay row fill R1-R6")
            << "relay-high:1" << "1\n2\n3\n4\n5\n6\n" << false
            << QStringList{"relay-high:1", "relay-high:2", "relay-high:3", "relay-high:4", "relay-high:5",
                           "relay-high:6"}
            << QStringList();
        // Same text as the row before, but going down: only relay-high and relay-low lie there, so
        // values 3 to 6 fall outside. They are named by line and column, while a column turned
        // into a row is named by line alone.
        QTest::newRow("the grid's own column of 6 keeps its shape")
            << "relay-high:1" << "1\n2\n3\n4\n5\n6\n" << true << QStringList{"relay-high:1", "relay-low:1"}
            << QStringList{QStringLiteral("第 3 行第 1 列“3”"), QStringLiteral("第 4 行第 1 列“4”"),
                           QStringLiteral("第 5 行第 1 列“5”"), QStringLiteral("第 6 行第 1 列“6”")};
        // Two lines do not match the 12 channels, so they stay a column and land on K and the row
        // below it, B.
        QTest::newRow("two lines go down") << "k:1" << "5\n6\n" << false << QStringList{"k:1", "b:1"}
                                           << QStringList();
        QTest::newRow("one row goes across") << "k:1" << "1\t2\t3" << false << QStringList{"k:1", "k:2", "k:3"}
                                             << QStringList();
    }

    void pasteByShape()
    {
        QFETCH(QString, anchor);
        QFETCH(QString, text);
        QFETCH(bool, asCopied);
        QFETCH(QStringList, edited);
        QFETCH(QStringList, outside);
        const QString item = anchor.section(QLatin1Char(':'), 0, 0);
        // find gives an invalid index for a name the grid lacks, which is how the item picks its
        // grid; the module grid is not tried.
        grid::GridModel *m = w_->channels()->find(item, 0).isValid() ? w_->channels() : w_->relays();
        const grid::PasteResult r =
            grid::PasteBlock(*m, m->find(item, anchor.section(QLatin1Char(':'), 1).toInt() - 1), text,
                             asCopied ? grid::PasteShape::AsCopied : grid::PasteShape::FromText);
        QStringList got;
        for (int row = 0; row < m->rowCount(); ++row) {
            for (int col = 0; col < m->columnCount(); ++col) {
                // Scans the whole grid, so a value that landed on an unexpected cell shows up too.
                if (m->cell(row, col).edit)
                    got << QStringLiteral("%1:%2").arg(QLatin1String(m->cell(row, col).item->name)).arg(col + 1);
            }
        }
        // As text, k:10 sorts before k:2, so both lists are sorted the same way before comparing.
        got.sort();
        edited.sort();
        QCOMPARE(got, edited);
        QCOMPARE(r.outsideNames, outside);
        QCOMPARE(r.outside, int(outside.size()));
        // The cell names alone do not prove the order of the values; the last one must sit on
        // CH12.
        if (anchor == QLatin1String("k:1") && text.startsWith(QLatin1String("11001")))
            QCOMPARE(m->find(QStringLiteral("k"), 11).data().toString(), QStringLiteral("11012"));
    }

    // A refused value's mark: cleared by a valid edit, by discarding, by undo.
    void refusedMarkClears()
    {
        grid::GridModel *m = w_->channels();
        const QModelIndex k1 = m->find(QStringLiteral("k"), 0);
        // Looks the cell up anew on each call, so it gives the mark as it is after the latest
        // step.
        auto mark = [&] { return m->cell(k1.row(), k1.column()).mark; };
        QCOMPARE(grid::PasteBlock(*m, k1, QStringLiteral("70000")).refused, 1);
        QCOMPARE(mark(), Mark::Refused);
        QVERIFY(m->setData(k1, QStringLiteral("5")));
        QCOMPARE(mark(), Mark::Edited);
        grid::PasteBlock(*m, k1, QStringLiteral("70000"));
        QCOMPARE(mark(), Mark::Refused);
        QCOMPARE(k1.data().toString(), QStringLiteral("5")); // the edit stays under the mark
        QVERIFY(m->setData(k1, QStringLiteral("5")));        // the same value again is a valid edit
        QCOMPARE(mark(), Mark::Edited);
        grid::PasteBlock(*m, k1, QStringLiteral("70000"));
        w_->discardChanges();
        QCOMPARE(mark(), Mark::Unread);
        grid::PasteBlock(*m, k1, QStringLiteral("x"));
        QCOMPARE(mark(), Mark::Refused);
        // A paste that took nothing is still an undo step, since it changed the mark.
        w_->undo();
        QCOMPARE(mark(), Mark::Unread);
        // The refusal is held apart from the mark, so it must be gone as well.
        QVERIFY(!m->cell(k1.row(), k1.column()).refusal);
    }

    // A write's steps on their cells: the mark, whether the edit stays, what the cell shows.
    void writeSteps_data()
    {
        // Enums travel as int and are cast back in the test; errorKind also carries
        // items::Mismatch, which is not among the connection::Failure names.
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("errorKind");
        QTest::addColumn<int>("mark");
        QTest::addColumn<bool>("editStays");
        QTest::addColumn<QString>("shown");
        using S = whole::StepState;
        using K = connection::Failure;
        QTest::newRow("verified") << int(S::Verified) << int(K::None) << int(Mark::Written) << false << "50";
        // Shows the word read back, neither the 50 that was written nor the old 10.
        QTest::newRow("reads back other") << int(S::Mismatch) << int(items::Mismatch) << int(Mark::Refused) << false << "7";
        // The edit is dropped and the cell falls back to the value read before, 10.
        QTest::newRow("exception") << int(S::Failed) << int(K::Exception) << int(Mark::Refused) << false << "10";
        QTest::newRow("refused") << int(S::Refused) << int(K::Exception) << int(Mark::Refused) << false << "10";
        // Without an answer the edit is kept, so the value is still there to be written again.
        QTest::newRow("no answer") << int(S::Failed) << int(K::NoReply) << int(Mark::Failed) << true << "50";
        QTest::newRow("no read-back") << int(S::Written) << int(K::NoReply) << int(Mark::Unverified) << true << "50";
        QTest::newRow("not sent") << int(S::NotWritten) << int(K::NoReply) << int(Mark::NotWritten) << true << "50";
    }
    void writeSteps()
    {
        QFETCH(int, state);
        QFETCH(int, errorKind);
        QFETCH(int, mark);
        QFETCH(bool, editStays);
        QFETCH(QString, shown);
        grid::GridModel *m = w_->channels();
        const items::Item *k = items::FindItem(QStringLiteral("k"));
        items::Row read{k, 2, QStringLiteral("10"), 10, true, {}};
        // The cell needs a known value before the edit, otherwise the rows that drop the edit
        // would have no 10 to show.
        m->showRows({read});
        const QModelIndex at = m->find(QStringLiteral("k"), 2);
        QVERIFY(m->setData(at, QStringLiteral("50")));
        whole::RestoreStep step;
        step.change = {backup::FindSetting(QStringLiteral("k")), 2, QStringLiteral("10"), 10, QStringLiteral("50"), 50};
        step.state = whole::StepState(state);
        // Set for every row, though the 7 may reach the cell only where the step is a mismatch.
        step.readBack = 7;
        step.exceptionCode = 3;
        connection::Error e{connection::Failure(errorKind), 0, QStringLiteral("the reason")};
        m->showSteps({step}, e);
        const grid::Cell &c = m->cell(at.row(), at.column());
        QCOMPARE(int(c.mark), mark);
        QCOMPARE(bool(c.edit), editStays);
        QCOMPARE(at.data().toString(), shown);
        QVERIFY(!at.data(Qt::ToolTipRole).toString().isEmpty());
        // This was the only edit in the window, so the window's answer must follow the cell's.
        QCOMPARE(w_->hasEdits(), editStays);
    }

    // Edited again while the write was under way: the new edit stays.
    void editDuringWrite()
    {
        grid::GridModel *m = w_->channels();
        m->showRows({items::Row{items::FindItem(QStringLiteral("k")), 0, QStringLiteral("10"), 10, true, {}}});
        const QModelIndex at = m->find(QStringLiteral("k"), 0);
        QVERIFY(m->setData(at, QStringLiteral("60")));
        whole::RestoreStep step;
        // The step reports 50 as written while the cell already holds 60, as if the user had typed
        // on during the write.
        step.change = {backup::FindSetting(QStringLiteral("k")), 0, QStringLiteral("10"), 10, QStringLiteral("50"), 50};
        step.state = whole::StepState::Verified;
        m->showSteps({step}, {});
        // Written would be wrong here, because 60 has not reached the module.
        QCOMPARE(m->cell(at.row(), at.column()).mark, Mark::Edited);
        QCOMPARE(at.data().toString(), QStringLiteral("60"));
        QVERIFY2(at.data(Qt::ToolTipRole).toString().contains(QStringLiteral("50")), "the module holds the written value");
    }

    void selectionAsText()
    {
        grid::GridModel *m = w_->channels();
        QVERIFY(m->setData(m->find(QStringLiteral("k"), 0), QStringLiteral("1")));
        QVERIFY(m->setData(m->find(QStringLiteral("b"), 1), QStringLiteral("2")));
        const QModelIndexList picked{m->find(QStringLiteral("k"), 0), m->find(QStringLiteral("b"), 1)};
        // The text covers the rectangle around the picked cells: K and B by CH1 and CH2. The two
        // corners not picked become empty pieces, so each value keeps its place when pasted.
        QCOMPARE(grid::SelectionText(*m, picked), QStringLiteral("1\t\n\t2\n"));
        QCOMPARE(grid::SelectionText(*m, {}), QString());
    }
};

// Supplies main with a QApplication, which the window's widgets need; the moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSettingsGrid)
#include "test_settings_grid.moc"
