#pragma once

// The functions known to report scripts, by name, in registration order.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <vector>

#include "platform/report/SystemFunction.h"

namespace rpt {

struct TraRegisteredFunction {
    QString Name;
    TraFunctionClass Class;
};

class TraFunctionRegistry {
public:
    // Raises EReportError for an empty name, an incomplete type or a name already registered
    // (names compare without regard to the case of A to Z, as script names do).
    void Register(const QString& name, const TraFunctionClass& functionClass);

    const std::vector<TraRegisteredFunction>& Functions() const { return fFunctions; }
    const TraRegisteredFunction* Find(const QString& name) const;
    // Categories in the order their first function was registered.
    QStringList Categories() const;
    // Names of one category's functions, in registration order.
    QStringList FunctionNames(const QString& category) const;

    // Compiles the function's declaration, puts the arguments into a fresh parameter list (converted
    // to the declared types), runs a new instance on it and returns the result slot: null when the
    // function set none, and for a procedure. Raises EReportError for an unknown name or a wrong
    // number of arguments; errors of the conversion and of the function itself pass through.
    QVariant Call(const QString& name, const QVariantList& args = {}) const;
    // The same on a list the caller has prepared (e.g. with a result slot already holding a value).
    void Execute(const QString& name, TraParamList& params) const;

private:
    const TraRegisteredFunction& Require(const QString& name) const;

    std::vector<TraRegisteredFunction> fFunctions;
};

// The program's registry; it lives until the process ends.
TraFunctionRegistry& raFunctionRegistry();

inline void raRegisterFunction(const QString& name, const TraFunctionClass& functionClass) {
    raFunctionRegistry().Register(name, functionClass);
}
template <class T> void raRegisterFunction(const QString& name) {
    raRegisterFunction(name, raClassOf<T>());
}
inline QVariant raCallFunction(const QString& name, const QVariantList& args = {}) {
    return raFunctionRegistry().Call(name, args);
}

} // namespace rpt
