#include "app/reply/decoders.h"

#include "app/commands/commands.h"
#include "modbus/frameview.h"
#include "module/registers.h"
#include "module/valuetext.h"

namespace reply {

using commands::ReplyRule;
using commands::ReplyShape;
using namespace module;

bool Answers(const ReplyRule &rule, const QByteArray &frame)
{
    const modbus::FrameView view(frame);
    if (rule.decode.shape == ReplyShape::None || view.size() < 2)
        return false;
    if (rule.decode.shape == ReplyShape::ResetEcho)
        return view.size() == 8 && view.is(modbus::Function::WriteSingleRegister);
    const int registers = rule.decode.shape == ReplyShape::AllTemperatures ? module::kChannels : 1;
    return view.size() == 5 + 2 * registers && view.is(modbus::Function::ReadHoldingRegisters)
           && view.byteCount() == 2 * registers;
}

bool AnswersKind(commands::ReplyKind kind, const QByteArray &frame)
{
    const ReplyRule *rule = commands::FindReplyRule(kind);
    return rule && Answers(*rule, frame);
}

DecodeResult Decode(const ReplyRule &rule, const QByteArray &frame, int inputTypePos)
{
    DecodeResult result;
    const modbus::FrameView view(frame);
    const ReplyShape shape = rule.decode.shape;
    if (shape == ReplyShape::None)
        return result;
    if (shape == ReplyShape::ResetEcho) {
        if (view.value() == module::kCommResetCode)
            result.message = ResetDone();
        return result;
    }
    if (shape == ReplyShape::AllTemperatures) {
        // All twelve or none: a short frame shows nothing.
        if (!view.registerAt(module::kChannels - 1))
            return result;
        for (int k = 0; k < module::kChannels && k < rule.controls.size(); ++k)
            result.setText.insert(rule.controls[k], TemperatureText(qint16(*view.registerAt(k))));
        return result;
    }

    const std::optional<quint16> value = view.registerAt(0);
    if (!value)
        return result;
    const QString control = rule.controls.value(0);
    const quint16 unsignedValue = *value;
    const auto signedValue = qint16(unsignedValue);
    const auto lo = quint8(unsignedValue & 0xFF);

    switch (rule.decode.form) {
    case ValueForm::Switch:
    case ValueForm::None:
        break;
    case ValueForm::Whole:
        result.setText.insert(control, WholeText(unsignedValue));
        break;
    case ValueForm::StationAddress:
        result.setText.insert(control, WholeText(lo));
        break;
    case ValueForm::Tenths:
        result.setText.insert(control, PlainTenths(signedValue));
        break;
    case ValueForm::OneDecimal:
        result.setText.insert(control, OneDecimal(signedValue / 10.0));
        break;
    case ValueForm::Temperature:
        result.setText.insert(control, TemperatureText(signedValue));
        break;
    case ValueForm::List:
        result.setPosition.insert(control, ListPosition(lo, rule.decode.entries));
        break;
    case ValueForm::InputType: {
        quint8 position = 0; // a code without a position shows the first entry
        module::type_to_ListIndex(lo, position);
        result.setPosition.insert(control, position);
        break;
    }
    case ValueForm::RawByType: {
        const QString text = RawValueText(unsignedValue, inputTypePos);
        if (text.isNull())
            result.message = VoltageOnly() + commands::msg::LineBreak;
        else
            result.setText.insert(control, text);
        break;
    }
    }
    return result;
}

DecodeResult Decode(commands::ReplyKind kind, const QByteArray &frame, int inputTypePos)
{
    const ReplyRule *rule = commands::FindReplyRule(kind);
    return rule ? Decode(*rule, frame, inputTypePos) : DecodeResult{};
}

} // namespace reply
