// Bad entries in every box and list that a command button reads, through the
// window over the scripted serial layer with the port open: a refused entry
// shows its message, writes nothing to the port and changes no control; an
// entry that is a number after all is sent exactly as its plain form.
#include "module/registers.h"
#include "windowharness.h"

#include "app/commands/commands.h"
#include "app/commands/readtable.h"

#include <QPlainTextEdit>
#include <QtTest>

using namespace commands;
using namespace module;

namespace {

const QString kNumber = msg::EnterNumber();
const QString kChannel = msg::SelectChannel();
const QString kChannelBr = msg::SelectChannel() + msg::LineBreak;

// A control a handler reads, and what it shows when that control is unusable.
struct Source {
    QString control;
    QString message;
};

// What one command button reads besides its own target: the boxes (the
// address box first where it is read) and the lists.
struct Reads {
    QVector<Source> boxes;
    QVector<Source> lists;
};

const Source kAddress{QStringLiteral("Slaveaddr"), kNumber};
const Source kChx{QStringLiteral("CHx"), kChannel};
const Source kDacch{QStringLiteral("DACch"), kChannelBr};

Source targetList(Target target, const QString &message)
{
    return {target == Target::Channel ? QStringLiteral("CHx") : QStringLiteral("DACch"), message};
}

// What a write's value rule reads, with the message its row shows for it.
void addValueSource(Reads &reads, const ValueRule &value, const QString &message)
{
    const std::optional<Widget> w = SourceWidget(value);
    if (w == Widget::Box)
        reads.boxes << Source{value.source, message};
    else if (w == Widget::List)
        reads.lists << Source{value.source, message};
}

// Every command button of the window by what it reads, from its row: the
// address box, the channel or relay list, and the control its value comes
// from. The window must read exactly these and refuse with the row's message.
QHash<QString, Reads> Classified()
{
    QHash<QString, Reads> r;
    for (const ReadRow &row : ReadRows()) {
        Reads reads{{kAddress}, {}};
        if (row.target == Target::Channel)
            reads.lists << kChx;
        else if (row.target == Target::Relay)
            reads.lists << kDacch;
        r.insert(QString::fromLatin1(row.button), reads);
    }
    for (const WriteRow &row : WriteRows()) {
        Reads reads{{kAddress}, {}};
        if (row.target != Target::Module)
            reads.lists << targetList(row.target, row.noTarget);
        addValueSource(reads, row.value, row.noValue);
        r.insert(row.button, reads);
    }
    // The twelve-channel writes read the value of their single write, and no
    // channel list.
    for (const BulkRow &row : BulkRows()) {
        Reads reads{{kAddress}, {}};
        if (const WriteRow *single = FindWriteRow(row.single))
            addValueSource(reads, single->value, row.noValue);
        r.insert(row.button, reads);
    }
    // A button that only fills its box reads nothing.
    for (const PresetRow &row : PresetRows())
        r.insert(row.button, {{}, {}});
    return r;
}

const QHash<QString, Reads> &Table()
{
    static const QHash<QString, Reads> t = Classified();
    return t;
}

QStringList AllButtons()
{
    QStringList b;
    for (const CommandSpec &c : ReadCommands())
        b << c.button;
    for (const CommandSpec &c : WriteCommands())
        b << c.button;
    return b;
}

// The lists of the device groups (the port panel's lists are no command's).
const QStringList kDeviceLists = {
    QStringLiteral("CHx"), QStringLiteral("DACch"), QStringLiteral("bt"), QStringLiteral("usart_PS"),
    QStringLiteral("usart_stop"), QStringLiteral("IN_Type"), QStringLiteral("CH_EN"),
    QStringLiteral("relay_mode"), QStringLiteral("DACOUT_Type1"),
};

// The controls a read clears and what they hold then; writes clear nothing.
QHash<QString, QString> ClearedTargets(const QString &button)
{
    QHash<QString, QString> out;
    for (const ReadRow &row : ReadRows()) {
        if (QString::fromLatin1(row.button) != button)
            continue;
        for (const QString &t : ReadTargets(row)) {
            switch (row.clear) {
            case ReadClear::Blank:
            case ReadClear::AllTemperatures: out.insert(t, QStringLiteral(" ")); break;
            case ReadClear::Empty: out.insert(t, QString()); break;
            case ReadClear::NoSelection: out.insert(t, QStringLiteral("#-1")); break;
            }
        }
    }
    return out;
}

// An entry and, where it is a number after all, the plain form it must be
// sent as; a null plain form means it is refused.
struct BadEntry {
    const char *name;
    QString text;
    QString plain;
};

QVector<BadEntry> Entries()
{
    const QString refused;
    return {
        {"empty", QString(), refused},
        {"one blank", QStringLiteral(" "), refused},
        {"a tab", QStringLiteral("\t"), refused},
        {"letters", QStringLiteral("abc"), refused},
        {"digits then letters", QStringLiteral("12abc"), refused},
        // Far beyond every register and beyond the 32-bit range of the address.
        {"1e99", QStringLiteral("1e99"), refused},
        // Overflows a double: no number at all.
        {"1e400", QStringLiteral("1e400"), refused},
        {"hex 0x10", QStringLiteral("0x10"), refused},
        // Only ASCII digits make a number.
        {"full-width digits", QStringLiteral("１２"), refused},
        // The decimal point is '.', and there are no thousands separators.
        {"decimal comma 1,5", QStringLiteral("1,5"), refused},
        {"blank inside", QStringLiteral(" 1 2"), refused},
        {"sign alone", QStringLiteral("-"), refused},
        {"point alone", QStringLiteral("."), refused},
        {"exponent without digits", QStringLiteral("1e"), refused},
        {"two signs", QStringLiteral("--1"), refused},
        {"nan", QStringLiteral("nan"), refused},
        {"inf", QStringLiteral("inf"), refused},
        {"-infinity", QStringLiteral("-infinity"), refused},
        {"1000 letters", QString(1000, QLatin1Char('x')), refused},
        {"1000 digits", QString(1000, QLatin1Char('1')), refused},
        {"2^31", QStringLiteral("2147483648"), refused},
        {"-2^31-1", QStringLiteral("-2147483649"), refused},
        {"2^32+1", QStringLiteral("4294967297"), refused},
        // These are numbers: each is sent exactly as its plain form.
        {"-0 is zero", QStringLiteral("-0"), QStringLiteral("0")},
        {"1e-99 rounds to zero", QStringLiteral("1e-99"), QStringLiteral("0")},
        {"blanks around 1", QStringLiteral(" 1 "), QStringLiteral("1")},
        {"+1", QStringLiteral("+1"), QStringLiteral("1")},
        {"1e0", QStringLiteral("1e0"), QStringLiteral("1")},
        {"1000 characters that are 1", QString(999, QLatin1Char('0')) + QLatin1Char('1'), QStringLiteral("1")},
    };
}

// What the window shows: every named box's text, every named list's
// position, and the monitor.
QHash<QString, QString> Snapshot(const app::frmMain &w)
{
    QHash<QString, QString> s;
    for (const QLineEdit *b : w.findChildren<QLineEdit *>()) {
        if (!b->objectName().isEmpty())
            s.insert(b->objectName(), b->text());
    }
    for (const QComboBox *l : w.findChildren<QComboBox *>()) {
        if (!l->objectName().isEmpty())
            s.insert(l->objectName(), QStringLiteral("#%1").arg(l->currentIndex()));
    }
    s.insert(QStringLiteral("txtMonitor"), w.MonitorText());
    return s;
}

// Controls whose state differs, other than those in allowed holding their allowed value.
QStringList Changed(const QHash<QString, QString> &before, const QHash<QString, QString> &after,
                    const QHash<QString, QString> &allowed)
{
    QStringList out;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString now = after.value(it.key());
        if (now == it.value())
            continue;
        if (allowed.contains(it.key()) && allowed.value(it.key()) == now)
            continue;
        out << QStringLiteral("%1: '%2' -> '%3'").arg(it.key(), it.value().left(40), now.left(40));
    }
    return out;
}

struct Tally {
    int tried = 0;    // entries x (handler, box)
    int refused = 0;
    int accepted = 0;
    int lists = 0;    // (handler, list) without a selection
    int otherBoxes = 0; // (handler, box it does not read) holding letters
    int otherLists = 0; // (handler, list it does not read) without a selection
};
Tally g_tally;

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowHarness> m_h;
    WindowHarness &h() { return *m_h; }

    // A state in which every command sends: an address, a channel and a relay,
    // a usable position in every list and a number in every value box; the
    // targets of the reads show an earlier value, so that clearing shows.
    void resetForm()
    {
        h().messages.clear();
        for (QLineEdit *b : h().w->findChildren<QLineEdit *>()) {
            if (!b->objectName().isEmpty())
                b->setText(QStringLiteral("7"));
        }
        h().box("Slaveaddr")->setText(QStringLiteral("1"));
        for (const QString &l : kDeviceLists)
            h().w->findChild<QComboBox *>(l)->setCurrentIndex(1);
        h().w->findChild<QPlainTextEdit *>(QStringLiteral("txtMonitor"))->setPlainText(QStringLiteral("log"));
        h().sio.clearCalls();
    }

    // Clicks the button; the frame it wrote (empty for none) and the messages.
    QByteArray click(const QString &button)
    {
        const int before = h().sio.count(QStringLiteral("sio_write"));
        h().button(qPrintable(button))->click();
        QByteArray frame;
        for (const FakeSio::Call &c : h().sio.callsOf(QStringLiteral("sio_write")).mid(before))
            frame += c.data;
        return frame;
    }

    // The frame the button sends with box set to text and all else as resetForm leaves it.
    QByteArray frameWith(const QString &button, const QString &boxName, const QString &text)
    {
        resetForm();
        h().box(qPrintable(boxName))->setText(text);
        return click(button);
    }

private slots:
    void initTestCase()
    {
        m_h = std::make_unique<WindowHarness>();
        h().load();
        h().open(0, 5);
        QVERIFY(h().w->oComm->PortOpen());
        QVERIFY(h().messages.isEmpty());
    }

    void cleanupTestCase()
    {
        qInfo("bad entries tried: %d (entry x handler x box): %d refused with a message and nothing sent, "
              "%d numbers sent as their plain form; %d handler x list without a selection refused; "
              "%d handler x box and %d handler x list not read left the request as it was",
              g_tally.tried, g_tally.refused, g_tally.accepted, g_tally.lists, g_tally.otherBoxes,
              g_tally.otherLists);
        m_h.reset();
    }

    // The table below names what each button reads; a button that the command
    // tables gain must be placed in it, or its boxes would go untried.
    void everyCommandButtonClassified()
    {
        const QStringList buttons = AllButtons();
        for (const QString &b : buttons) {
            QVERIFY2(Table().contains(b), qPrintable(b + QStringLiteral(" reads what?")));
            QVERIFY2(h().w->findChild<QPushButton *>(b), qPrintable(b));
        }
        for (auto it = Table().cbegin(); it != Table().cend(); ++it)
            QVERIFY2(buttons.contains(it.key()), qPrintable(it.key() + QStringLiteral(" is no command")));
    }

    // With the form as resetForm leaves it every command sends, so that a
    // refusal below is the bad entry's doing.
    void goodFormSends()
    {
        for (const QString &b : AllButtons()) {
            if (b == QLatin1String("Command27"))
                continue;
            resetForm();
            const QByteArray f = click(b);
            QVERIFY2(!f.isEmpty(), qPrintable(b + QLatin1Char(' ') + h().messages.value(0).text));
            QVERIFY2(h().messages.isEmpty(), qPrintable(b));
        }
    }

    void badEntry_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QStringList buttons = AllButtons();
        for (const QString &b : buttons) {
            for (const Source &s : Table().value(b).boxes) {
                for (const BadEntry &e : Entries()) {
                    QTest::addRow("%s %s %s", qPrintable(b), qPrintable(s.control), e.name)
                        << b << s.control << s.message << e.text << e.plain;
                }
            }
        }
    }
    void badEntry()
    {
        QFETCH(QString, button);
        QFETCH(QString, box);
        QFETCH(QString, message);
        QFETCH(QString, text);
        QFETCH(QString, plain);
        ++g_tally.tried;

        QByteArray expected;
        if (!plain.isNull()) {
            expected = frameWith(button, box, plain);
            QVERIFY2(!expected.isEmpty() && h().messages.isEmpty(), "the plain form is sent");
        }

        resetForm();
        h().box(qPrintable(box))->setText(text);
        const QHash<QString, QString> before = Snapshot(*h().w);
        const QByteArray sent = click(button);
        const QHash<QString, QString> after = Snapshot(*h().w);

        // A read clears its own target before it forms the request; nothing
        // else may change, and the entry stays as typed.
        QHash<QString, QString> allowed = ClearedTargets(button);
        if (!plain.isNull())
            allowed.insert(QStringLiteral("txtMonitor"), after.value(QStringLiteral("txtMonitor")));
        const QStringList changed = Changed(before, after, allowed);
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QStringLiteral("; "))));
        QCOMPARE(h().box(qPrintable(box))->text(), text);

        if (plain.isNull()) {
            ++g_tally.refused;
            QCOMPARE(sent.toHex(' '), QByteArray());
            QCOMPARE(h().sio.count(QStringLiteral("sio_write")), 0);
            QCOMPARE(h().messages.size(), 1);
            QCOMPARE(h().messages.first().text, message);
            QCOMPARE(h().messages.first().icon, QMessageBox::NoIcon);
        } else {
            ++g_tally.accepted;
            QVERIFY2(h().messages.isEmpty(), qPrintable(h().messages.value(0).text));
            QCOMPARE(sent.toHex(' '), expected.toHex(' '));
        }
    }

    // A bad entry in a box that a button does not read changes nothing it sends.
    void boxesNotRead()
    {
        QStringList boxes;
        for (const QLineEdit *b : h().w->findChildren<QLineEdit *>()) {
            if (!b->objectName().isEmpty())
                boxes << b->objectName();
        }
        for (const QString &b : AllButtons()) {
            if (b == QLatin1String("Command27"))
                continue;
            resetForm();
            const QByteArray good = click(b);
            for (const QString &other : boxes) {
                bool reads = false;
                for (const Source &s : Table().value(b).boxes)
                    reads = reads || s.control == other;
                if (reads)
                    continue;
                ++g_tally.otherBoxes;
                const QByteArray f = frameWith(b, other, QStringLiteral("abc"));
                QVERIFY2(h().messages.isEmpty(), qPrintable(b + QStringLiteral(" refused over ") + other));
                QVERIFY2(f == good, qPrintable(b + QStringLiteral(" changed its request over ") + other));
            }
        }
    }

    void listWithoutSelection_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("message");
        for (const QString &b : AllButtons()) {
            for (const Source &s : Table().value(b).lists)
                QTest::addRow("%s %s", qPrintable(b), qPrintable(s.control)) << b << s.control << s.message;
        }
    }
    void listWithoutSelection()
    {
        QFETCH(QString, button);
        QFETCH(QString, list);
        QFETCH(QString, message);
        ++g_tally.lists;

        resetForm();
        h().list(qPrintable(list))->setCurrentIndex(-1);
        const QHash<QString, QString> before = Snapshot(*h().w);
        const QByteArray sent = click(button);
        const QHash<QString, QString> after = Snapshot(*h().w);

        QCOMPARE(sent.toHex(' '), QByteArray());
        QCOMPARE(h().sio.count(QStringLiteral("sio_write")), 0);
        QCOMPARE(h().messages.size(), 1);
        QCOMPARE(h().messages.first().text, message);
        // Some reads clear their target before they test the list.
        const QStringList changed = Changed(before, after, ClearedTargets(button));
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QStringLiteral("; "))));
    }

    // A list that a button does not read may be empty: it sends the same.
    void listsNotRead()
    {
        for (const QString &b : AllButtons()) {
            if (b == QLatin1String("Command27"))
                continue;
            resetForm();
            const QByteArray good = click(b);
            for (const QString &l : kDeviceLists) {
                bool reads = false;
                for (const Source &s : Table().value(b).lists)
                    reads = reads || s.control == l;
                if (reads)
                    continue;
                ++g_tally.otherLists;
                resetForm();
                h().list(qPrintable(l))->setCurrentIndex(-1);
                const QByteArray f = click(b);
                QVERIFY2(h().messages.isEmpty(), qPrintable(b + QStringLiteral(" refused over ") + l));
                QVERIFY2(f == good, qPrintable(b + QStringLiteral(" changed its request over ") + l));
            }
        }
    }

    // The preset button reads nothing: whatever the boxes hold, it fills its
    // own box and sends nothing.
    void presetReadsNothing()
    {
        for (const BadEntry &e : Entries()) {
            resetForm();
            for (QLineEdit *b : h().w->findChildren<QLineEdit *>()) {
                if (!b->objectName().isEmpty())
                    b->setText(e.text);
            }
            QVERIFY(click(QStringLiteral("Command27")).isEmpty());
            QVERIFY(h().messages.isEmpty());
            QCOMPARE(h().box("ERRoutdata")->text(), QStringLiteral("-204.8"));
            QCOMPARE(h().box("Slaveaddr")->text(), e.text);
        }
    }
};

QTEST_MAIN(TestBadInput)
#include "test_badinput.moc"
