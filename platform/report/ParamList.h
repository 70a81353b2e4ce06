#pragma once

// The values of one call: the arguments in declaration order, then for a function the result.

#include <QVariant>
#include <vector>

#include "platform/report/Signature.h"

namespace rpt {

// Converts a value to a declared type: numbers and text to Integer (whole, within 32 bits) or Double
// (text under the process's decimal separator), anything to String, numbers and "True"/"False" to
// Boolean. A null value stays null. Raises rtl::EConvertError, or rtl::ERangeError for an Integer
// outside 32 bits.
QVariant raConvertValue(const QVariant& value, TraDataType type);

class TraParamList {
public:
    TraParamList() = default;
    // One null slot per declared parameter and, for a function, one for the result after them.
    explicit TraParamList(const TraSignature& signature);

    int Count() const { return int(fSlots.size()); }
    const TraParamInfo& ParamInfo(int index) const;
    // The result's slot is numbered after the last parameter; -1 for a procedure.
    int ResultIndex() const { return fHasResult ? Count() - 1 : -1; }

    // Both raise rtl::ERangeError for an index outside the list; setting converts to the slot's type.
    QVariant GetParamValue(int index) const;
    void SetParamValue(int index, const QVariant& value);

private:
    void CheckIndex(int index) const;

    std::vector<TraParamInfo> fInfos;
    std::vector<QVariant> fSlots;
    bool fHasResult = false;
};

} // namespace rpt
