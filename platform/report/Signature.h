#pragma once

// Declaration texts of script functions, e.g. "function Name(a: String; b, c: Integer): Double;".

#include <QString>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace rpt {

// Raised for a declaration text that does not compile and for calls the engine cannot make.
class EReportError : public rtl::Exception {
    using Exception::Exception;
};

// The script's value types: text, 32-bit signed integer, 64-bit floating point, boolean.
enum class TraDataType { String, Integer, Double, Boolean };

// The script's spelling of a type ("String", "Integer", ...).
QString raTypeName(TraDataType type);

struct TraParamInfo {
    QString Name;
    TraDataType DataType = TraDataType::String;
};

struct TraSignature {
    QString Name;
    bool IsFunction = true; // false for a procedure, which has no result
    std::vector<TraParamInfo> Params;
    TraDataType ResultType = TraDataType::String; // only for a function
};

// Compiles a declaration: "function" or "procedure" (any case), the name, an optional parameter list of
// groups "a, b: Type" separated by ";", for a function ": Type", and an optional closing ";". Blanks and
// line ends may stand between any two tokens. Raises EReportError on anything else.
TraSignature raParseSignature(const QString& text);

} // namespace rpt
