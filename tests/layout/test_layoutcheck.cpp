// The layout check itself, on small widget trees that are sound or broken in
// one way each: it must name the fault, and stay quiet about sound trees.
#include "app/layout/mainlayout.h"
#include "layoutcheck.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Build = std::function<void(QWidget *root)>;

// The page's own font, so the pixel sizes in the rows below are judged against the text metrics
// that the real controls have.
QFont Normal() { return app::PageFont(app::FontRole::Normal); }

// Passes the parent after the other arguments, which suits both QLabel(text, parent) and
// QLineEdit(parent). The parent owns the new widget, so callers never delete the result.
template <class W, class... A>
W *Make(QWidget *parent, const char *name, const QRect &geometry, A &&...args)
{
    auto *w = new W(std::forward<A>(args)..., parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setFont(Normal());
    w->setGeometry(geometry);
    return w;
}

QGroupBox *Group(QWidget *root, const QRect &geometry, const QString &title = QStringLiteral("通道使能"))
{
    return Make<QGroupBox>(root, "group", geometry, title);
}

} // namespace

// Lets QtTest store a Build in a data column. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Build)

class TestLayoutCheck : public QObject {
    Q_OBJECT

private slots:
    // Each row holds a function that fills a root widget. It runs later, in problems(), so every
    // row gets a fresh tree.
    void problems_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<QString>("expected"); // part of the one problem; empty: sound

        // In the group the controls span x = 5 to 46, 50 to 167 and 171 to 212, inside a width of
        // 220, with gaps between them.
        QTest::newRow("sound") << Build([](QWidget *root) {
            QGroupBox *g = Group(root, {0, 0, 220, 60});
            Make<QPushButton>(g, "set", {5, 28, 42, 26}, QStringLiteral("设置"));
            auto *c = Make<QComboBox>(g, "list", {50, 28, 118, 26});
            c->addItems({QStringLiteral("关闭"), QStringLiteral("1000HZ")});
            Make<QPushButton>(g, "read", {171, 28, 42, 26}, QStringLiteral("读取"));
            Make<QLabel>(root, "label", {0, 70, 80, 26}, QStringLiteral("通道选择"));
            Make<QLineEdit>(root, "box", {90, 70, 60, 26}, QStringLiteral("0"));
        }) << QString();

        QTest::newRow("label too narrow") << Build([](QWidget *root) {
            Make<QLabel>(root, "label", {0, 0, 40, 26}, QStringLiteral("通道选择"));
        }) << QStringLiteral("label: \"通道选择\"");

        // Same width and text as the label in the sound row, so the height of 12 is the one thing
        // that can fail.
        QTest::newRow("label too low") << Build([](QWidget *root) {
            Make<QLabel>(root, "label", {0, 0, 80, 12}, QStringLiteral("通道选择"));
        }) << QStringLiteral("label: \"通道选择\"");

        QTest::newRow("button caption too wide") << Build([](QWidget *root) {
            Make<QPushButton>(root, "button", {0, 0, 40, 26}, QStringLiteral("设置输入源"));
        }) << QStringLiteral("button: \"设置输入源\"");

        QTest::newRow("button too low for its font") << Build([](QWidget *root) {
            Make<QPushButton>(root, "button", {0, 0, 60, 14}, QStringLiteral("读取"));
        }) << QStringLiteral("button: \"读取\"");

        // Both entries share one field. As problems() accepts a single line only, entry 0 must fit
        // while entry 1 doesn't.
        QTest::newRow("one list entry too wide") << Build([](QWidget *root) {
            auto *c = Make<QComboBox>(root, "list", {0, 0, 100, 26});
            c->addItems({QStringLiteral("远程控制"), QStringLiteral("CH12传感器值")});
        }) << QStringLiteral("list entry 1: \"CH12传感器值\"");

        // The box has no text, which covers the rule that an empty box still needs the height of a
        // line.
        QTest::newRow("box too low for its font") << Build([](QWidget *root) {
            Make<QLineEdit>(root, "box", {0, 0, 60, 12});
        }) << QStringLiteral("box: text needs");

        QTest::newRow("caption wider than its group") << Build([](QWidget *root) {
            Group(root, {0, 0, 40, 60}, QStringLiteral("继电器输出设置"));
        }) << QStringLiteral("group: caption runs past the group's edge");

        // The button spans x = 2 to 61 and y = 1 to 24, so it stays inside the group and breaks
        // the caption rule alone.
        QTest::newRow("control over a group's caption") << Build([](QWidget *root) {
            QGroupBox *g = Group(root, {0, 0, 220, 60});
            Make<QPushButton>(g, "edge", {2, 1, 60, 24}, QStringLiteral("set all"));
        }) << QStringLiteral("edge covers the caption of group");

        // The left button covers x = 0 to 59 and the right one starts at 59, so they share a
        // single column. A start at 60 would be sound.
        QTest::newRow("siblings overlap") << Build([](QWidget *root) {
            Make<QPushButton>(root, "left", {0, 0, 60, 26}, QStringLiteral("读取"));
            Make<QPushButton>(root, "right", {59, 0, 60, 26}, QStringLiteral("读取"));
        }) << QStringLiteral("left overlaps right");

        // The box ends at x = 124 and the button starts at 120. Finding this needs the walk to
        // descend into the group.
        QTest::newRow("siblings overlap inside a group") << Build([](QWidget *root) {
            QGroupBox *g = Group(root, {0, 0, 220, 60});
            Make<QLineEdit>(g, "value", {5, 28, 120, 26});
            Make<QPushButton>(g, "read", {120, 28, 42, 26}, QStringLiteral("读取"));
        }) << QStringLiteral("value overlaps read");

        // The button's last column is 190 + 42 - 1 = 231, while the group's is 219.
        QTest::newRow("control beyond its group") << Build([](QWidget *root) {
            QGroupBox *g = Group(root, {0, 0, 220, 60});
            Make<QPushButton>(g, "read", {190, 28, 42, 26}, QStringLiteral("读取"));
        }) << QStringLiteral("read lies outside group");

        QTest::newRow("a hidden control overlaps nothing") << Build([](QWidget *root) {
            Make<QPushButton>(root, "shown", {0, 0, 60, 26}, QStringLiteral("打开"));
            Make<QPushButton>(root, "hidden", {10, 0, 60, 26}, QStringLiteral("自动查找"))
                ->setVisible(false);
        }) << QString();
    }

    void problems()
    {
        QFETCH(Build, build);
        QFETCH(QString, expected);
        QWidget root;
        root.setObjectName(QStringLiteral("root"));
        // Large enough to hold every row's controls, so that none is reported as lying outside
        // root by accident.
        root.setFixedSize(300, 120);
        build(&root);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        const QStringList found = layoutcheck::LayoutProblems(&root);
        if (expected.isEmpty()) {
            QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
        } else {
            // Asks for exactly one line, so a fault reported twice, or a second one beside it,
            // fails the row too.
            QVERIFY2(found.size() == 1 && found.first().contains(expected),
                     qPrintable(found.join('\n')));
        }
    }

    void glyphs_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("drawsChinese");
        QTest::newRow("Latin face") << QStringLiteral("DejaVu Sans") << false;
        // An empty family keeps the font that Make() has set.
        QTest::newRow("page face") << QString() << true;
    }

    // Root is never shown here, as MissingGlyphs() doesn't look at visibility.
    void glyphs()
    {
        QFETCH(QString, family);
        QFETCH(bool, drawsChinese);
        QWidget root;
        auto *b = Make<QPushButton>(&root, "button", {0, 0, 80, 26}, QStringLiteral("CH1读取"));
        if (!family.isEmpty()) {
            QFont f(family);
            f.setPixelSize(14);
            // QFontInfo names the face really matched. If the family is absent, Qt picks another
            // that may well draw Chinese, and the expected count would mean nothing.
            if (QFontInfo(f).family() != family)
                QSKIP("the Latin-only face is not installed");
            b->setFont(f);
        }
        const QStringList missing = layoutcheck::MissingGlyphs(&root);
        if (drawsChinese) {
            QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
        } else {
            // "读" and "取", and nothing of "CH1".
            QCOMPARE(missing.size(), 2);
            // Lines follow the order of the text, so the first one belongs to the earlier
            // character.
            QVERIFY(missing.first().startsWith(QStringLiteral("button: '读'")));
        }
    }
};

QTEST_MAIN(TestLayoutCheck)
#include "test_layoutcheck.moc"
