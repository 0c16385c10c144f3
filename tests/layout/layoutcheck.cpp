/*
 * Walks a widget tree and reports, as lines of text, captions that don't fit the room their style
 * leaves, siblings that overlap, children that leave their parent, and characters a font lacks.
 * CheckTree checks a widget's own text, then its visible children as rectangles, then calls itself
 * on those children, appending to one list passed down by reference. The room is worked out from
 * the widget's current style, font and geometry, so these must be final before the call.
 * MissingGlyphs is a separate, flat pass that also takes in hidden widgets.
 */
#include "layoutcheck.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QStyle>
#include <QStyleOption>

namespace layoutcheck {
namespace {

// Falls back to the class name, so a problem line about an unnamed widget still says what kind it
// is, such as "QPushButton".
QString NameOf(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

bool IsContainer(const QWidget *w, const QWidget *root)
{
    if (w == root || qobject_cast<const QGroupBox *>(w))
        return true;
    // Compares the exact class. QLabel derives from QFrame, so a cast would take a label for a
    // container and descend into it.
    const QMetaObject *m = w->metaObject();
    return m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject;
}

// isVisibleTo() asks whether a child would show if root were shown, so root needn't be on screen.
// Child windows are left out because their geometry isn't in the parent's coordinates.
QList<const QWidget *> VisibleChildren(const QWidget *w, const QWidget *root)
{
    QList<const QWidget *> out;
    for (const QObject *o : w->children()) {
        const auto *c = qobject_cast<const QWidget *>(o);
        if (c && !c->isWindow() && c->isVisibleTo(root))
            out << c;
    }
    return out;
}

// Rebuilds the style option by hand, because initStyleOption() is protected in QGroupBox. Without
// a title the result is a null rectangle, which is empty and intersects nothing; both callers rely
// on that.
QRect GroupCaptionRect(const QGroupBox *g)
{
    if (g->title().isEmpty())
        return {};
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = Qt::Alignment(g->alignment());
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (g->isCheckable())
        opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (g->isFlat())
        opt.features |= QStyleOptionFrame::Flat;
    return g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
}

// Room that a text takes when drawn on one line per line break: the advance
// of its longest line, and the font's line height (without the leading
// between lines) for each line.
QSize TextSize(const QFont &font, const QString &text)
{
    const QFontMetrics fm(font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString &line : lines)
        width = qMax(width, fm.horizontalAdvance(line));
    // split() returns at least one element, so n is 1 or more and the leading term can't go
    // negative. Two lines of height 16 with leading 2 need 2 * 16 + 1 * 2 = 34.
    const int n = int(lines.size());
    return {width, n * fm.height() + (n - 1) * fm.leading()};
}

// Compares sizes alone, not positions, and an exact match fits: 42 pixels of text in 42 pixels of
// room is no problem.
void CheckFits(const QString &what, const QString &text, const QFont &font, const QRect &room,
               QStringList &problems)
{
    if (text.isEmpty())
        return;
    const QSize need = TextSize(font, text);
    if (need.width() > room.width() || need.height() > room.height())
        problems << QStringLiteral("%1: \"%2\" needs %3x%4, has %5x%6")
                        .arg(what, text)
                        .arg(need.width())
                        .arg(need.height())
                        .arg(room.width())
                        .arg(room.height());
}

void CheckText(const QWidget *w, QStringList &problems)
{
    const QString name = NameOf(w);
    if (const auto *l = qobject_cast<const QLabel *>(w)) {
        // A wrapping label is skipped, as TextSize() knows explicit line breaks only.
        if (!l->wordWrap())
            CheckFits(name, l->text(), l->font(), l->contentsRect(), problems);
    } else if (const auto *b = qobject_cast<const QPushButton *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        if (b->isDefault())
            opt.features |= QStyleOptionButton::DefaultButton;
        if (b->isFlat())
            opt.features |= QStyleOptionButton::Flat;
        const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        CheckFits(name, b->text(), b->font(), room, problems);
    } else if (const auto *c = qobject_cast<const QComboBox *>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        const QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                      QStyle::SC_ComboBoxEditField, c);
        // Tests every entry against the edit field, not just the current one, since any of them
        // may be chosen. The index counts from 0.
        for (int i = 0; i < c->count(); ++i)
            CheckFits(name + QStringLiteral(" entry %1").arg(i), c->itemText(i), c->font(), room,
                      problems);
    } else if (const auto *e = qobject_cast<const QLineEdit *>(w)) {
        QStyleOptionFrame opt;
        opt.initFrom(e);
        opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
        // The style's rectangle doesn't allow for the box's own text margins, so they come off
        // here.
        const QRect room = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e)
                               .marginsRemoved(e->textMargins());
        // An empty box must still have room for a line of its font.
        const QSize need = TextSize(e->font(), e->text().isEmpty() ? QStringLiteral("0") : e->text());
        // Compared here rather than in CheckFits(), which would return early for an empty box.
        if (need.width() > room.width() || need.height() > room.height())
            problems << QStringLiteral("%1: text needs %2x%3, has %4x%5")
                            .arg(name)
                            .arg(need.width())
                            .arg(need.height())
                            .arg(room.width())
                            .arg(room.height());
    } else if (const auto *g = qobject_cast<const QGroupBox *>(w)) {
        const QRect caption = GroupCaptionRect(g);
        if (!caption.isEmpty()) {
            CheckFits(name + QStringLiteral(" caption"), g->title(), g->font(), caption, problems);
            // The style may place the label beyond the group, so a caption can fit its own
            // rectangle and still be cut off.
            if (!g->rect().contains(caption))
                problems << QStringLiteral("%1: caption runs past the group's edge").arg(name);
        }
    }
}

void CheckTree(const QWidget *w, const QWidget *root, QStringList &problems)
{
    CheckText(w, problems);
    if (!IsContainer(w, root))
        return;

    const QList<const QWidget *> kids = VisibleChildren(w, root);
    const auto *group = qobject_cast<const QGroupBox *>(w);
    const QRect caption = group ? GroupCaptionRect(group) : QRect();
    for (int i = 0; i < kids.size(); ++i) {
        const QRect a = kids[i]->geometry();
        // Child geometry, w->rect() and the caption all use w's coordinates, so they compare
        // directly.
        if (!w->rect().contains(a))
            problems << QStringLiteral("%1 lies outside %2").arg(NameOf(kids[i]), NameOf(w));
        if (caption.intersects(a))
            problems << QStringLiteral("%1 covers the caption of %2").arg(NameOf(kids[i]), NameOf(w));
        // Starting at i + 1 reports each pair once and never compares a widget with itself.
        for (int j = i + 1; j < kids.size(); ++j)
            if (a.intersects(kids[j]->geometry()))
                problems << QStringLiteral("%1 overlaps %2").arg(NameOf(kids[i]), NameOf(kids[j]));
    }
    for (const QWidget *c : kids)
        CheckTree(c, root, problems);
}

// Other kinds of widget give an empty list, so MissingGlyphs() passes over them.
QStringList TextsOf(const QWidget *w)
{
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return {l->text()};
    if (const auto *b = qobject_cast<const QPushButton *>(w))
        return {b->text()};
    if (const auto *g = qobject_cast<const QGroupBox *>(w))
        return {g->title()};
    if (const auto *e = qobject_cast<const QLineEdit *>(w))
        return {e->text()};
    if (const auto *m = qobject_cast<const QPlainTextEdit *>(w))
        return {m->toPlainText()};
    if (const auto *c = qobject_cast<const QComboBox *>(w)) {
        QStringList l;
        for (int i = 0; i < c->count(); ++i)
            l << c->itemText(i);
        return l;
    }
    return {};
}

} // namespace

QStringList LayoutProblems(const QWidget *root)
{
    QStringList problems;
    CheckTree(root, root, problems);
    return problems;
}

QStringList MissingGlyphs(const QWidget *root)
{
    QStringList problems;
    // findChildren() doesn't return root itself, so the list starts with it.
    QList<const QWidget *> all{root};
    for (const QWidget *w : root->findChildren<const QWidget *>())
        all << w;
    for (const QWidget *w : all) {
        // QRawFont stands for one physical face without fallback, so a character that Qt would
        // borrow from another font counts as missing.
        const QRawFont raw = QRawFont::fromFont(w->font());
        for (const QString &text : TextsOf(w)) {
            for (const QChar ch : text) {
                if (ch.isSpace() || ch.category() == QChar::Other_Control)
                    continue;
                if (!raw.supportsCharacter(ch)) {
                    problems << QStringLiteral("%1: '%2' (U+%3) not in %4")
                                    .arg(NameOf(w), QString(ch))
                                    .arg(ch.unicode(), 4, 16, QLatin1Char('0'))
                                    .arg(raw.familyName());
                }
            }
        }
    }
    return problems;
}

} // namespace layoutcheck
