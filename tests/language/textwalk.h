// Every text a user can read in a window: captions, titles, tooltips, list
// entries, table headers and cells (with their tooltips), menus and their
// actions, spin-box affixes, text boxes, and a chart's title, axes and legend.
// Each text comes with where it was found, for the failure message.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QAbstractAxis>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStringList>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

namespace langtest {

struct Text {
    QString where;
    QString text;
};

inline QString Where(const QObject *o, const char *what)
{
    return QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(o->metaObject()->className()), o->objectName(),
                                          QString::fromLatin1(what));
}

inline void AddModel(QVector<Text> &out, const QObject *owner, const QAbstractItemModel *m)
{
    if (!m)
        return;
    for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
        for (int c = 0; c < m->columnCount(); ++c)
            out.append({Where(owner, "column header"), m->headerData(c, Qt::Horizontal, role).toString()});
        for (int r = 0; r < m->rowCount(); ++r) {
            out.append({Where(owner, role == Qt::DisplayRole ? "row header" : "row header tooltip"),
                        m->headerData(r, Qt::Vertical, role).toString()});
            for (int c = 0; c < m->columnCount(); ++c)
                out.append({Where(owner, role == Qt::DisplayRole ? "cell" : "cell tooltip"),
                            m->data(m->index(r, c), role).toString()});
        }
    }
}

inline void AddActions(QVector<Text> &out, const QObject *owner, const QList<QAction *> &actions)
{
    for (const QAction *a : actions) {
        out.append({Where(owner, "action ") + a->objectName(), a->text()});
        out.append({Where(owner, "action tooltip"), a->toolTip() == a->text().remove(QLatin1Char('&')) ? QString()
                                                                                                        : a->toolTip()});
        if (a->menu())
            AddActions(out, a->menu(), a->menu()->actions());
    }
}

inline QVector<Text> VisibleTexts(QWidget *root)
{
    QVector<Text> out;
    QList<QWidget *> all = root->findChildren<QWidget *>();
    all.prepend(root);
    for (QWidget *w : all) {
        out.append({Where(w, "window title"), w->isWindow() ? w->windowTitle() : QString()});
        out.append({Where(w, "tooltip"), w->toolTip()});
        out.append({Where(w, "status tip"), w->statusTip()});
        out.append({Where(w, "what's this"), w->whatsThis()});
        AddActions(out, w, w->actions());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            out.append({Where(w, "text"), b->text()});
        if (auto *l = qobject_cast<QLabel *>(w))
            out.append({Where(w, "text"), l->text()});
        if (auto *g = qobject_cast<QGroupBox *>(w))
            out.append({Where(w, "title"), g->title()});
        if (auto *c = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < c->count(); ++i)
                out.append({Where(w, "entry"), c->itemText(i)});
            out.append({Where(w, "placeholder"), c->placeholderText()});
        }
        if (auto *e = qobject_cast<QLineEdit *>(w)) {
            out.append({Where(w, "text"), e->text()});
            out.append({Where(w, "placeholder"), e->placeholderText()});
        }
        if (auto *p = qobject_cast<QPlainTextEdit *>(w)) {
            out.append({Where(w, "text"), p->toPlainText()});
            out.append({Where(w, "placeholder"), p->placeholderText()});
        }
        if (auto *t = qobject_cast<QTextEdit *>(w))
            out.append({Where(w, "text"), t->toPlainText()});
        if (auto *s = qobject_cast<QSpinBox *>(w)) {
            out.append({Where(w, "prefix"), s->prefix()});
            out.append({Where(w, "suffix"), s->suffix()});
        }
        if (auto *s = qobject_cast<QAbstractSpinBox *>(w))
            out.append({Where(w, "special value"), s->specialValueText()});
        if (auto *t = qobject_cast<QTabWidget *>(w)) {
            for (int i = 0; i < t->count(); ++i)
                out.append({Where(w, "tab"), t->tabText(i)});
        }
        // A header shows its view's model, walked with the view.
        if (auto *v = qobject_cast<QAbstractItemView *>(w); v && !qobject_cast<QHeaderView *>(w))
            AddModel(out, w, v->model());
        if (auto *m = qobject_cast<QMenuBar *>(w))
            AddActions(out, w, m->actions());
        if (auto *cv = qobject_cast<QChartView *>(w)) {
            QChart *c = cv->chart();
            out.append({Where(w, "chart title"), c->title()});
            for (QAbstractAxis *a : c->axes())
                out.append({Where(w, "axis title"), a->titleText()});
            for (QLegendMarker *m : c->legend()->markers())
                out.append({Where(w, "legend"), m->label()});
        }
    }
    QVector<Text> kept;
    for (const Text &t : out) {
        if (!t.text.trimmed().isEmpty())
            kept.append(t);
    }
    return kept;
}

// A Chinese character anywhere in the text (CJK ideographs and the CJK
// punctuation the windows use).
inline bool HasChinese(const QString &text)
{
    static const QRegularExpression rx(QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return rx.match(text).hasMatch();
}

// The English words of a text that are not units, names or values: under
// Chinese the windows use only these. The list holds the Latin words of the
// windows' own Chinese texts (Corvane, Telvorin, PC, PT100, K, B, N, mV, the
// channel names), the names of the trade (Modbus, TCP, RTU, CRC, ID, COM
// ports), the units the values carry and the values of the lists (parity
// names, input types, rates), and the specified window's own Latin captions.
inline QStringList EnglishWords(const QString &text)
{
    static const QStringList allowed = {
        // the windows' Chinese texts
        QStringLiteral("Corvane"), QStringLiteral("Telvorin"), QStringLiteral("PC"), QStringLiteral("K"),
        QStringLiteral("B"), QStringLiteral("N"), QStringLiteral("mV"),
        // names
        QStringLiteral("Modbus"), QStringLiteral("TCP"), QStringLiteral("RTU"), QStringLiteral("CRC"),
        QStringLiteral("ID"), QStringLiteral("COM"), QStringLiteral("CSV"), QStringLiteral("PNG"),
        QStringLiteral("SVG"), QStringLiteral("JSON"), QStringLiteral("json"), QStringLiteral("csv"),
        QStringLiteral("png"), QStringLiteral("svg"), QStringLiteral("txt"), QStringLiteral("WWW"),
        QStringLiteral("TELVORIN"), QStringLiteral("EXAMPLE"), QStringLiteral("www"), QStringLiteral("telvorin"),
        QStringLiteral("example"), QStringLiteral("HH"), QStringLiteral("mm"), QStringLiteral("ss"),
        // units
        QStringLiteral("V"), QStringLiteral("C"), QStringLiteral("mA"), QStringLiteral("HZ"), QStringLiteral("Hz"),
        QStringLiteral("ms"), QStringLiteral("s"), QStringLiteral("min"),
        // values of the lists
        QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"), QStringLiteral("NONE"),
        QStringLiteral("ODD"), QStringLiteral("EVEN"), QStringLiteral("RES"), QStringLiteral("NTC"),
        QStringLiteral("J"), QStringLiteral("R"), QStringLiteral("S"), QStringLiteral("T"), QStringLiteral("E"),
        QStringLiteral("RY"), QStringLiteral("CH"), QStringLiteral("x"),
        // key names in shortcuts (a single letter is a key or a value)
        QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("Alt"), QStringLiteral("Esc"),
        QStringLiteral("F"),
        // the specified window's Latin captions
        QStringLiteral("CLR"), QStringLiteral("set"), QStringLiteral("all"), QStringLiteral("Reset"),
    };
    // Device paths, files, frame bytes and program names (test_window_texts).
    static const QRegularExpression paths(
        QStringLiteral("(\\S*[/_]\\S*)|((?:\\b[0-9A-Fa-f]{2}\\b\\s*){2,})"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+[0-9]*"));
    static const QRegularExpression mnemonic(QStringLiteral("\\(&[A-Za-z]\\)|&(?=[A-Za-z])"));
    QString t = text;
    t.replace(paths, QStringLiteral(" "));
    t.replace(mnemonic, QString());        // 是(&Y): the key, not a word
    QStringList found;
    for (auto it = word.globalMatch(t); it.hasNext();) {
        QString w = it.next().captured(0);
        QString stem = w;
        while (!stem.isEmpty() && stem.back().isDigit())
            stem.chop(1); // CH12, PT100, COM3, RY6, V1
        const bool letter = w.size() == 1 && w.at(0).isUpper();
        if (letter || allowed.contains(w) || allowed.contains(stem) || stem == QLatin1String("PT")
            || stem == QLatin1String("V"))
            continue;
        found << w;
    }
    return found;
}

} // namespace langtest
