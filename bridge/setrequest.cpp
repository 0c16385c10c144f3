#include "bridge/setrequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bridge {

bool CheckSet(const WritesConfig &writes, const QString &module, const QString &selector, const QByteArray &payload,
              SetRequest *request, QString *reason)
{
    request->module = module;
    request->selector = selector;
    request->value = QString::fromUtf8(payload).trimmed();
    request->id = QJsonValue(QJsonValue::Undefined);
    // A JSON object carries the value and an id to answer with.
    if (payload.trimmed().startsWith('{')) {
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(payload, &pe);
        if (!doc.isObject()) {
            *reason = QStringLiteral("the payload is not valid JSON: %1").arg(pe.errorString());
            return false;
        }
        const QJsonObject o = doc.object();
        request->id = o.value(QStringLiteral("id"));
        const QJsonValue v = o.value(QStringLiteral("value"));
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
    const QString itemName = selector.section(QLatin1Char(':'), 0, 0);
    if (!writes.items.contains(itemName)) {
        *reason = QStringLiteral("%1 is not among the writable items (%2)")
                      .arg(itemName,
                           writes.items.isEmpty() ? QStringLiteral("none") : writes.items.join(QStringLiteral(", ")));
        return false;
    }
    QVector<items::Target> targets;
    QString why;
    if (!items::ParseSelectors({selector}, &targets, &why)) {
        *reason = why;
        return false;
    }
    connection::Error e;
    if (!items::PlanWrite(targets, request->value, &request->plan, &e)) {
        *reason = e.message;
        return false;
    }
    return true;
}

QByteArray ResultMessage(const SetRequest &r, const QVector<items::WriteRow> &rows, const QString &reason)
{
    QJsonObject o;
    o.insert(QStringLiteral("item"), r.selector);
    o.insert(QStringLiteral("value"), r.value);
    const connection::Error first = items::FirstError(rows);
    const bool ok = reason.isEmpty() && !rows.isEmpty() && first.kind == connection::Failure::None;
    bool written = !rows.isEmpty(), verified = !rows.isEmpty();
    for (const items::WriteRow &row : rows) {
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
