/*
 * Converts script values to the four declared data types and holds a function's parameter values
 * in slots matched to their declarations. TraParamList copies the signature's parameters and, for
 * a function, appends a slot named Result; every slot starts null. Each set goes through
 * raConvertValue, so a slot holds null or a value of its declared type. Bad indexes and integers
 * outside 32 bits raise ERangeError; values that cannot be converted raise EConvertError.
 */
#include "platform/report/ParamList.h"

#include <cmath>
#include <limits>

#include "platform/rtl/StrUtils.h"

namespace rpt {

namespace {

[[noreturn]] void CannotConvert(const QVariant& value, TraDataType type) {
    throw rtl::EConvertError(
        QStringLiteral("'%1' is not a valid %2 value").arg(value.toString(), raTypeName(type)));
}

// Floating values pass only when finite, whole and under 1e18 in size, which keeps the qlonglong
// cast from overflowing: 3.0 gives 3, 3.5 fails. Booleans always fail; other types go through
// toLongLong.
QVariant ToInteger(const QVariant& value) {
    qlonglong whole = 0;
    bool ok = false;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        ok = std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e18;
        whole = ok ? qlonglong(d) : 0;
        break;
    }
    case QMetaType::Bool:
        break;
    case QMetaType::QString: {
        int64_t v = 0;
        try {
            v = rtl::StrToInt64(value.toString());
            ok = true;
        } catch (const rtl::EConvertError&) {
        }
        whole = v;
        break;
    }
    default:
        whole = value.toLongLong(&ok);
        break;
    }
    if (!ok) {
        CannotConvert(value, TraDataType::Integer);
    }
    // "3000000000" parses as a 64-bit value but is refused here as outside Integer.
    if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max()) {
        throw rtl::ERangeError(QStringLiteral("%1 is outside the range of Integer").arg(whole));
    }
    return QVariant(int32_t(whole));
}

QVariant ToDouble(const QVariant& value) {
    double d = 0;
    bool ok = false;
    switch (value.typeId()) {
    case QMetaType::QString:
        ok = rtl::TryStrToFloat(value.toString(), d);
        break;
    case QMetaType::Bool:
        break;
    default:
        d = value.toDouble(&ok);
        break;
    }
    if (!ok) {
        CannotConvert(value, TraDataType::Double);
    }
    return QVariant(d);
}

QVariant ToBoolean(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value;
    case QMetaType::QString: {
        // Only "True" and "False", trimmed and in any case, are accepted: " true " gives true,
        // while the string "1" fails.
        const QString t = rtl::Trim(value.toString());
        if (rtl::SameText(t, QStringLiteral("True"))) {
            return QVariant(true);
        }
        if (rtl::SameText(t, QStringLiteral("False"))) {
            return QVariant(false);
        }
        break;
    }
    default: {
        bool ok = false;
        // Other values count as true when numerically nonzero: 0.5 gives true, 0 gives false.
        const double d = value.toDouble(&ok);
        if (ok) {
            return QVariant(d != 0);
        }
        break;
    }
    }
    CannotConvert(value, TraDataType::Boolean);
}

} // namespace

QVariant raConvertValue(const QVariant& value, TraDataType type) {
    // Null or invalid input stays null for every type, so an unset argument never fails
    // conversion.
    if (value.isNull() || !value.isValid()) {
        return {};
    }
    switch (type) {
    case TraDataType::String:
        return QVariant(value.toString());
    case TraDataType::Integer:
        return ToInteger(value);
    case TraDataType::Double:
        return ToDouble(value);
    case TraDataType::Boolean:
        return ToBoolean(value);
    }
    // Reached only for a type outside the four handled above; the value is kept as given.
    return value;
}

TraParamList::TraParamList(const TraSignature& signature) : fInfos(signature.Params) {
    if (signature.IsFunction) {
        // Appended after the parameters, so the result's index equals Params.size().
        fInfos.push_back(TraParamInfo{QStringLiteral("Result"), signature.ResultType});
        fHasResult = true;
    }
    fSlots.resize(fInfos.size());
}

void TraParamList::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) {
        throw rtl::ERangeError(QStringLiteral("Parameter index out of bounds (%1)").arg(index));
    }
}

const TraParamInfo& TraParamList::ParamInfo(int index) const {
    CheckIndex(index);
    return fInfos[size_t(index)];
}

QVariant TraParamList::GetParamValue(int index) const {
    CheckIndex(index);
    return fSlots[size_t(index)];
}

void TraParamList::SetParamValue(int index, const QVariant& value) {
    CheckIndex(index);
    // The conversion runs before the store, so a throw leaves the slot's old value in place.
    fSlots[size_t(index)] = raConvertValue(value, fInfos[size_t(index)].DataType);
}

} // namespace rpt
