/*
 * Escapes control characters and writes each line to stderr; text that went through Quoted passes
 * Log's own escaping unchanged, since by then it holds no control character.
 */
#include "bridge/log.h"

#include <QList>

#include <cstdio>
#include <mutex>

namespace bridge {

namespace {

bool IsControl(uint u) { return u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029; }

QString Escaped(uint u)
{
    switch (u) {
    case '\n':
        return QStringLiteral("\\n");
    case '\r':
        return QStringLiteral("\\r");
    case '\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (u <= 0xFF)
        return QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u{%1}").arg(u, 4, 16, QLatin1Char('0'));
}

} // namespace

QString EscapeControls(const QString &line)
{
    bool clean = true;
    for (const QChar c : line)
        clean = clean && !IsControl(c.unicode());
    if (clean)
        return line;
    QString out;
    // Going by code points keeps a surrogate pair together, so a character beyond U+FFFF is copied
    // whole.
    for (const uint u : line.toUcs4())
        out += IsControl(u) ? Escaped(u) : QString::fromUcs4(reinterpret_cast<const char32_t *>(&u), 1);
    return out;
}

QString Quoted(const QString &text)
{
    QString inner = text;
    // Backslashes are doubled first, before the quotes and the control characters get theirs; in
    // another order the added backslashes would be doubled too.
    inner.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + EscapeControls(inner) + QLatin1Char('"');
}

void Log(const QString &line)
{
    static std::mutex mutex;
    const QByteArray text = EscapeControls(line).toUtf8();
    std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

} // namespace bridge
