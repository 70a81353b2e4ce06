#pragma once

// Functions that a program hands to report scripts. A function type answers its category, declaration
// and flags as the type (static members, hidden by a derived type's own); the engine makes an instance
// per call and runs ExecuteFunction on it.

#include <QString>
#include <memory>
#include <type_traits>

#include "platform/report/ParamList.h"

namespace rpt {

class TraSystemFunction {
public:
    TraSystemFunction() = default;
    virtual ~TraSystemFunction() = default;
    TraSystemFunction(const TraSystemFunction&) = delete;
    TraSystemFunction& operator=(const TraSystemFunction&) = delete;

    static QString Category() { return QStringLiteral("Misc"); }
    // The declaration text the engine compiles (see raParseSignature).
    static QString GetSignature() { return {}; }
    static bool IsFunction() { return true; }
    // Whether a call carries an argument list in parentheses.
    static bool HasParams() { return true; }

    // Reads argument i at index i; a function hands its result at the index after the last argument.
    // Leaving the result unset leaves the caller's value in place.
    virtual void ExecuteFunction(TraParamList& aParams) = 0;
};

// A function type as the engine keeps it: how to make an instance and the type's own answers.
struct TraFunctionClass {
    std::unique_ptr<TraSystemFunction> (*CreateFunction)() = nullptr;
    QString (*Category)() = nullptr;
    QString (*GetSignature)() = nullptr;
    bool (*IsFunction)() = nullptr;
    bool (*HasParams)() = nullptr;
};

template <class T> TraFunctionClass raClassOf() {
    static_assert(std::is_base_of_v<TraSystemFunction, T>);
    return TraFunctionClass{
        []() -> std::unique_ptr<TraSystemFunction> { return std::make_unique<T>(); },
        &T::Category,
        &T::GetSignature,
        &T::IsFunction,
        &T::HasParams,
    };
}

} // namespace rpt
