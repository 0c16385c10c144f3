/*
 * Decides whether a set message may be written and builds the answer to it. CheckSet fills in the
 * request as it goes, so that ResultMessage can echo the item, value and id of a refused message
 * too. The first check that fails sets the reason and ends the work; the plan is for use only
 * after a true return. ResultMessage judges by that reason and by the rows of the write.
 */
#include "bridge/setrequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace bridge {

QString Shortened(const QString &text)
{
    // Counted in QString's UTF-16 units: 64 pass unchanged, 70 become the first 64 and "… (70
    // characters)".
    constexpr int kShown = 64;
    if (text.size() <= kShown)
        return text;
    return QStringLiteral("%1… (%2 characters)").arg(text.left(kShown)).arg(text.size());
}

bool CheckSet(const WritesConfig &writes, const QString &module, const QString &selector, const QByteArray &payload,
              SetRequest *request, QString *reason, size_t payloadSize)
{
    request->module = module;
    request->selector = selector;
    request->id = QJsonValue(QJsonValue::Undefined);
    // The default size_t(-1) means payload is complete. Otherwise it may be cut: 4097 bytes kept
    // of 10000 are refused with 10000 in the reason.
    const size_t size = payloadSize == size_t(-1) ? size_t(payload.size()) : payloadSize;
    if (size > kMaxSetPayload || size_t(payload.size()) > kMaxSetPayload) {
        request->value.clear();
        *reason = QStringLiteral("the payload is %1 bytes; a set message takes %2 at most")
                      .arg(qulonglong(std::max(size, size_t(payload.size()))))
                      .arg(qulonglong(kMaxSetPayload));
        return false;
    }
    // Holds for a plain payload, and stays as the echoed value when JSON parsing fails below.
    request->value = QString::fromUtf8(payload).trimmed();
    // A JSON object carries the value and an id to answer with.
    if (payload.trimmed().startsWith('{')) {
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(payload, &pe);
        if (!doc.isObject()) {
            *reason = QStringLiteral("the payload is not valid JSON: %1").arg(pe.errorString());
            return false;
        }
        const QJsonObject o = doc.object();
        // Taken before the value and the permissions are checked, so that those refusals carry the
        // id. A missing key gives Undefined, which ResultMessage leaves out.
        request->id = o.value(QStringLiteral("id"));
        const QJsonValue v = o.value(QStringLiteral("value"));
        // 15 digits keep 21.3 as "21.3", without the binary remainder that 17 would show.
        if (v.isString())
            request->value = v.toString().trimmed();
        else if (v.isDouble())
            request->value = QString::number(v.toDouble(), 'g', 15);
        else {
            *reason = QStringLiteral("the JSON payload has no \"value\"");
            return false;
        }
    }
    if (!writes.allow) {
        *reason = QStringLiteral("writes are not allowed on this bridge");
        return false;
    }
    // The part before the first colon is what must be listed: "relay-high:2" needs "relay-high",
    // which then covers all its relays.
    const QString itemName = selector.section(QLatin1Char(':'), 0, 0);
    if (!writes.items.contains(itemName)) {
        *reason = QStringLiteral("%1 is not among the writable items (%2)")
                      .arg(Shortened(itemName),
                           writes.items.isEmpty() ? QStringLiteral("none") : writes.items.join(QStringLiteral(", ")));
        return false;
    }
    QVector<items::Target> targets;
    QString why;
    if (!items::ParseSelectors({selector}, &targets, &why)) {
        *reason = Shortened(selector) != selector ? why.replace(selector, Shortened(selector)) : why;
        return false;
    }
    connection::Error e;
    if (!items::PlanWrite(targets, request->value, &request->plan, &e)) {
        // The refusal names the value; a long one only by its start.
        *reason = e.message;
        if (Shortened(request->value) != request->value)
            reason->replace(request->value, Shortened(request->value));
        return false;
    }
    return true;
}

QByteArray ResultMessage(const SetRequest &r, const QVector<items::WriteRow> &rows, const QString &reason)
{
    QJsonObject o;
    o.insert(QStringLiteral("item"), Shortened(r.selector));
    o.insert(QStringLiteral("value"), Shortened(r.value));
    const connection::Error first = items::FirstError(rows);
    const bool ok = reason.isEmpty() && !rows.isEmpty() && first.kind == connection::Failure::None;
    // Starting from false without rows keeps a refusal from being reported as written and
    // verified.
    bool written = !rows.isEmpty(), verified = !rows.isEmpty();
    for (const items::WriteRow &row : rows) {
        // A Mismatch row counts as written though it is an error, so the answer can say "written"
        // true beside "ok" false.
        written = written && (row.ok || row.error.kind == items::Mismatch);
        verified = verified && row.verified;
    }
    o.insert(QStringLiteral("ok"), ok);
    o.insert(QStringLiteral("written"), written);
    o.insert(QStringLiteral("verified"), verified);
    if (!ok)
        o.insert(QStringLiteral("reason"), reason.isEmpty() ? first.message : reason);
    if (!r.id.isUndefined())
        o.insert(QStringLiteral("id"), r.id);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace bridge
