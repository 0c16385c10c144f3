/*
 * Checks names and topics as typed, and derives ASCII ids from names of any script. The public
 * functions keep no state and do not call one another: ModuleId gives an id even for a name that
 * ModuleNameFault refuses. A fault is worded as the rest of a sentence ("is empty"), so it needs a
 * subject in front.
 */
#include "bridge/names.h"

#include <QCryptographicHash>
#include <QList>

#include <algorithm>

namespace bridge {

namespace {

bool IdCharacter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

// The character as a message shows it: U+0009 (tab), "$".
QString Shown(uint u)
{
    static const struct {
        uint code;
        const char *name;
    } names[] = {{0x00, "NUL"}, {0x09, "tab"}, {0x0A, "newline"}, {0x0D, "carriage return"}, {0x7F, "DEL"}};
    QString text = QStringLiteral("U+") + QStringLiteral("%1").arg(u, 4, 16, QLatin1Char('0')).toUpper();
    for (const auto &n : names) {
        if (n.code == u)
            return QStringLiteral("%1 (%2)").arg(text, QLatin1String(n.name));
    }
    return text;
}

} // namespace

QString ModuleNameFault(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("is empty");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("must not be \"%1\" (a path's own names)").arg(name);
    if (name == QLatin1String("bridge"))
        return QStringLiteral("must not be \"bridge\": BASE/bridge/ holds the bridges' own status topics");
    if (name.startsWith(QLatin1Char('$')))
        return QStringLiteral("must not start with \"$\" (brokers keep such topics for themselves)");
    // Code points, not UTF-16 units, so the position reported counts an emoji as one character. An
    // unpaired surrogate arrives here as U+FFFD and is refused below.
    const QList<uint> codes = name.toUcs4();
    for (int i = 0; i < codes.size(); ++i) {
        const uint u = codes.at(i);
        const QString at = QStringLiteral("character %1").arg(i + 1);
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
            return QStringLiteral("%1 is the control character %2").arg(at, Shown(u));
        if (u == '/' || u == '+' || u == '#')
            return QStringLiteral("%1 is \"%2\": a name is one topic level, without /, + or #")
                .arg(at, QString(QChar(u)));
        if (u == 0xFFFD || u == 0xFFFE || u == 0xFFFF || (u >= 0xD800 && u <= 0xDFFF))
            return QStringLiteral("%1 is %2, not a character").arg(at, Shown(u));
    }
    // UTF-8 bytes count, not characters: 100 two-byte letters just pass, 101 make 202 and fail.
    if (name.toUtf8().size() > 200)
        return QStringLiteral("is %1 bytes long; 200 at most").arg(name.toUtf8().size());
    return {};
}

QString ModuleId(const QString &name)
{
    if (!name.isEmpty() && std::all_of(name.begin(), name.end(), IdCharacter))
        return name;
    // "Öl 2" becomes "_l_2", then "l_2", then "l_2_" and eight hex digits. An empty name, or one
    // with nothing to keep, is the digits alone. A run of other characters leaves one "_", so "a
    // b" and "a/b" differ only by the hash.
    QString id;
    for (const QChar c : name) {
        const bool keep = IdCharacter(c);
        if (keep)
            id += c;
        else if (!id.endsWith(QLatin1Char('_')))
            id += QLatin1Char('_');
    }
    while (id.startsWith(QLatin1Char('_')))
        id.remove(0, 1);
    if (!id.isEmpty() && !id.endsWith(QLatin1Char('_')))
        id += QLatin1Char('_');
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex();
    return id + QString::fromLatin1(hash.left(8));
}

bool IsPublishTopic(const QString &topic)
{
    // MQTT carries a topic's length in two bytes, hence the upper limit.
    const qsizetype bytes = topic.toUtf8().size();
    if (bytes < 1 || bytes > 65535)
        return false;
    for (const uint u : topic.toUcs4()) {
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == '+' || u == '#')
            return false;
    }
    return true;
}

QString EntitySlug(const QString &text)
{
    // Blanks, punctuation and letters such as "ö" all act as separators: "Boiler 1 / Ch1" gives
    // "boiler_1_ch1". Text with nothing to keep gives an empty slug.
    QString slug;
    for (const QChar c : text.toLower()) {
        const ushort u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            slug += c;
        else if (!slug.isEmpty() && !slug.endsWith(QLatin1Char('_')))
            slug += QLatin1Char('_');
    }
    while (slug.endsWith(QLatin1Char('_')))
        slug.chop(1);
    return slug;
}

} // namespace bridge
