/*
 * Keeps report functions in a vector in registration order and finds them by a linear scan that
 * ignores case. Register checks the name, the class's callbacks and duplicates before appending.
 * Call parses the signature, fills a fresh TraParamList with converted arguments and hands it to
 * Execute, which makes a new instance for each run; a function's result is read back from its
 * result slot. raFunctionRegistry holds the one registry as a function-local static.
 */
#include "platform/report/FunctionRegistry.h"

#include "platform/rtl/StrUtils.h"

namespace rpt {

void TraFunctionRegistry::Register(const QString& name, const TraFunctionClass& functionClass) {
    // Trimming makes a name of only blanks count as empty.
    if (rtl::Trim(name).isEmpty()) {
        throw EReportError(QStringLiteral("A report function needs a name"));
    }
    // Call, Execute and Categories call GetSignature, CreateFunction and Category without checking
    // them, so an incomplete class is refused here.
    if (!functionClass.CreateFunction || !functionClass.Category || !functionClass.GetSignature ||
        !functionClass.IsFunction || !functionClass.HasParams) {
        throw EReportError(QStringLiteral("Report function '%1' is incomplete").arg(name));
    }
    // Find compares with SameText, so "Abs" and "ABS" collide.
    if (Find(name) != nullptr) {
        throw EReportError(QStringLiteral("Report function '%1' is already registered").arg(name));
    }
    // push_back may reallocate, so a pointer from Find is good only until the next Register.
    fFunctions.push_back(TraRegisteredFunction{name, functionClass});
}

const TraRegisteredFunction* TraFunctionRegistry::Find(const QString& name) const {
    for (const auto& f : fFunctions) {
        if (rtl::SameText(f.Name, name)) {
            return &f;
        }
    }
    return nullptr;
}

QStringList TraFunctionRegistry::Categories() const {
    QStringList result;
    for (const auto& f : fFunctions) {
        const QString category = f.Class.Category();
        // Categories compare exactly, with case, unlike function names.
        if (!result.contains(category)) {
            result << category;
        }
    }
    return result;
}

QStringList TraFunctionRegistry::FunctionNames(const QString& category) const {
    QStringList result;
    for (const auto& f : fFunctions) {
        if (f.Class.Category() == category) {
            result << f.Name;
        }
    }
    return result;
}

const TraRegisteredFunction& TraFunctionRegistry::Require(const QString& name) const {
    const TraRegisteredFunction* f = Find(name);
    if (f == nullptr) {
        throw EReportError(QStringLiteral("Report function '%1' is not registered").arg(name));
    }
    return *f;
}

void TraFunctionRegistry::Execute(const QString& name, TraParamList& params) const {
    const TraRegisteredFunction& f = Require(name);
    // A fresh instance for each run; unique_ptr destroys it even when ExecuteFunction throws.
    const std::unique_ptr<TraSystemFunction> instance = f.Class.CreateFunction();
    instance->ExecuteFunction(params);
}

QVariant TraFunctionRegistry::Call(const QString& name, const QVariantList& args) const {
    const TraRegisteredFunction& f = Require(name);
    const TraSignature signature = raParseSignature(f.Class.GetSignature());
    // A signature of two parameters given three arguments raises "takes 2 argument(s), 3 given".
    if (args.size() != qsizetype(signature.Params.size())) {
        throw EReportError(QStringLiteral("Report function '%1' takes %2 argument(s), %3 given")
                               .arg(name)
                               .arg(signature.Params.size())
                               .arg(args.size()));
    }
    TraParamList params(signature);
    for (int i = 0; i < int(args.size()); ++i) {
        // Each value is converted to its declared type here, so a bad argument throws before the
        // function runs.
        params.SetParamValue(i, args[i]);
    }
    Execute(name, params);
    return signature.IsFunction ? params.GetParamValue(params.ResultIndex()) : QVariant();
}

TraFunctionRegistry& raFunctionRegistry() {
    static TraFunctionRegistry registry;
    return registry;
}

} // namespace rpt
