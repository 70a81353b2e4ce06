/*
 * Tests the report function layer. raParseSignature turns a Pascal-style declaration into a
 * TraSignature holding its name, its kind and its typed parameters. TraParamList holds one slot
 * per parameter, with the result slot last for a function, and converts each value stored in a
 * slot to that slot's type. TraFunctionRegistry keeps function classes by name and category. It
 * runs a class by name either through Call, which takes an argument list and returns the result,
 * or through Execute, which uses a TraParamList the caller built. The Registry fixture registers
 * seven test classes in a fixed order, and gCalls is shared state that the one test reading it
 * resets first.
 */
#include "platform/report/FunctionRegistry.h"
#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>

using namespace rpt;

namespace {

// Expected name and type of one parameter, compared by position against sig.Params.
struct ParamCase {
    QString name;
    TraDataType type;
};

// One declaration with its expected parse; result is compared only when isFunction is true, since
// a procedure has no result type.
struct SignatureCase {
    const char* text;
    const char* name;
    bool isFunction;
    std::vector<ParamCase> params;
    TraDataType result;
};

TEST(ReportSignature, CompilesDeclarations) {
    // The rows cover blanks on either side of colons, upper-case keywords and type names, a
    // missing final semicolon, empty parentheses, CR/LF and tab as blanks, and "a , b : Integer",
    // where one type applies to both names.
    const std::vector<SignatureCase> cases = {
        {"function CompanyName :String;", "CompanyName", true, {}, TraDataType::String},
        {"function CompanyBankDetails:String;", "CompanyBankDetails", true, {}, TraDataType::String},
        {"function ReportName : String;", "ReportName", true, {}, TraDataType::String},
        {"function RePrint : Boolean;", "RePrint", true, {}, TraDataType::Boolean},
        {"FUNCTION Lines:integer", "Lines", true, {}, TraDataType::Integer},
        {"function Empty(): Double;", "Empty", true, {}, TraDataType::Double},
        {"function AmtInWords(aAmount :String) :String;",
         "AmtInWords",
         true,
         {{"aAmount", TraDataType::String}},
         TraDataType::String},
        {"function WHName(aCompany: String; aBranch: String; aWH: String): string;",
         "WHName",
         true,
         {{"aCompany", TraDataType::String}, {"aBranch", TraDataType::String}, {"aWH", TraDataType::String}},
         TraDataType::String},
        {"function GetDebtorBalance(aDebAcc: String; aAP: Integer): Double;",
         "GetDebtorBalance",
         true,
         {{"aDebAcc", TraDataType::String}, {"aAP", TraDataType::Integer}},
         TraDataType::Double},
        {"  function\r\n Pair ( a , b : Integer ;\tc:Boolean ) : Double ; ",
         "Pair",
         true,
         {{"a", TraDataType::Integer}, {"b", TraDataType::Integer}, {"c", TraDataType::Boolean}},
         TraDataType::Double},
        {"procedure Beep(aTimes: Integer);",
         "Beep",
         false,
         {{"aTimes", TraDataType::Integer}},
         TraDataType::String},
    };
    // SCOPED_TRACE tags every failure inside this iteration with the declaration text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TraSignature sig = raParseSignature(QString::fromLatin1(c.text));
        EXPECT_EQ(sig.Name, QString::fromLatin1(c.name));
        EXPECT_EQ(sig.IsFunction, c.isFunction);
        // ASSERT returns from the whole test, so a count mismatch also skips the remaining rows,
        // but it keeps the indexing below in range.
        ASSERT_EQ(sig.Params.size(), c.params.size());
        for (size_t i = 0; i < c.params.size(); ++i) {
            EXPECT_EQ(sig.Params[i].Name, c.params[i].name);
            EXPECT_EQ(sig.Params[i].DataType, c.params[i].type);
        }
        if (c.isFunction) {
            EXPECT_EQ(sig.ResultType, c.result);
        }
    }
}

// Each text must raise EReportError, never a partial signature: missing name, type or colon,
// unbalanced or trailing semicolons in the list, a repeated parameter name, a procedure with a
// result, text after the end, an unknown keyword and a name starting with a digit.
TEST(ReportSignature, RefusesMalformedDeclarations) {
    for (const char* text : {
             "",
             "function",
             "function :String;",
             "function Name;",                   // a function needs a result type
             "function Name: Currency;",         // unknown type
             "function Name(a String): String;", // colon missing
             "function Name(a: String: String;",
             "function Name(a: String;): String;",
             "function Name(a, a: String): String;",
             "procedure Name: String;",
             "function Name: String; extra",
             "var Name: String;",
             "function 1Name: String;",
         }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(raParseSignature(QString::fromLatin1(text)), EReportError);
    }
}

// Four parameters plus the result give five slots; the result sits last at index 4 and carries the
// declared result type Double.
TEST(ReportParamList, SlotsConvertToTheirDeclaredTypes) {
    TraParamList params(raParseSignature(
        QStringLiteral("function F(s: String; i: Integer; d: Double; b: Boolean): Double;")));
    ASSERT_EQ(params.Count(), 5);
    EXPECT_EQ(params.ResultIndex(), 4);
    EXPECT_EQ(params.ParamInfo(4).DataType, TraDataType::Double);
    for (int i = 0; i < params.Count(); ++i) {
        EXPECT_FALSE(params.GetParamValue(i).isValid()) << i; // every slot starts null
    }

    // Values convert to the slot's type on the way in: integer 12 in a String slot reads back as
    // "12", " 42" with a leading blank becomes Int 42, and 7.0 is accepted as Integer 7 because it
    // has no fraction.
    params.SetParamValue(0, 12);
    EXPECT_EQ(params.GetParamValue(0), QVariant(QStringLiteral("12")));
    params.SetParamValue(1, QStringLiteral(" 42"));
    EXPECT_EQ(params.GetParamValue(1).typeId(), QMetaType::Int);
    EXPECT_EQ(params.GetParamValue(1).toInt(), 42);
    params.SetParamValue(1, 7.0);
    EXPECT_EQ(params.GetParamValue(1).toInt(), 7);
    // Integer 3 stored in the Double slot reads back as a Double, not an Int.
    params.SetParamValue(2, 3);
    EXPECT_EQ(params.GetParamValue(2).typeId(), QMetaType::Double);
    params.SetParamValue(3, QStringLiteral("true"));
    EXPECT_EQ(params.GetParamValue(3), QVariant(true));
    params.SetParamValue(0, QString());
    EXPECT_TRUE(params.GetParamValue(0).isValid()); // an empty text is a value, not null

    // 2147483648 is one above the 32-bit maximum, so it is a range error rather than a conversion
    // error. Index 5 is one past the last slot and -1 is before the first, and both are range
    // errors for reading as well as writing.
    EXPECT_THROW(params.SetParamValue(1, QStringLiteral("4x")), rtl::EConvertError);
    EXPECT_THROW(params.SetParamValue(1, 2.5), rtl::EConvertError);
    EXPECT_THROW(params.SetParamValue(1, qlonglong(2147483648LL)), rtl::ERangeError);
    EXPECT_THROW(params.SetParamValue(2, QStringLiteral("abc")), rtl::EConvertError);
    EXPECT_THROW(params.SetParamValue(3, QStringLiteral("maybe")), rtl::EConvertError);
    EXPECT_THROW(params.GetParamValue(5), rtl::ERangeError);
    EXPECT_THROW(params.SetParamValue(-1, 1), rtl::ERangeError);
}

// Double text is parsed with the program-wide rtl::FormatSettings() decimal separator. With ','
// set, "12,5" gives 12.5 and "12.5" is refused. The saved separator is put back at the end so that
// later tests see the original.
TEST(ReportParamList, DoubleTextFollowsTheDecimalSeparator) {
    auto& fs = rtl::FormatSettings();
    const QChar saved = fs.DecimalSeparator;
    fs.DecimalSeparator = QLatin1Char(',');
    TraParamList params(raParseSignature(QStringLiteral("function F(d: Double): Double;")));
    params.SetParamValue(0, QStringLiteral("12,5"));
    EXPECT_EQ(params.GetParamValue(0).toDouble(), 12.5);
    EXPECT_THROW(params.SetParamValue(0, QStringLiteral("12.5")), rtl::EConvertError);
    fs.DecimalSeparator = saved;
}

// Functions of a test program.
class TTestFunction : public TraSystemFunction {
public:
    // Every subclass below inherits this category. TNow derives from TraSystemFunction directly
    // and so answers with the base's category, which the tests expect to be "Misc".
    static QString Category() { return QStringLiteral("Test"); }
};

class TAdd : public TTestFunction {
public:
    // Declares no HasParams, so the registry takes that answer from the base; the tests expect
    // true for Add.
    static QString GetSignature() { return QStringLiteral("function Add(a, b: Integer): Integer;"); }
    void ExecuteFunction(TraParamList& p) override {
        // Slots 0 and 1 are a and b; the result is slot 2, the index just after the last
        // parameter.
        p.SetParamValue(2, p.GetParamValue(0).toInt() + p.GetParamValue(1).toInt());
    }
};

class TJoin : public TTestFunction {
public:
    static QString GetSignature() { return QStringLiteral("function Join(a: String; b: String): String;"); }
    static bool HasParams() { return true; }
    void ExecuteFunction(TraParamList& p) override {
        // Call("join", {"a", 1.5}) stores 1.5 in a String slot as "1.5", so the result is "a|1.5".
        p.SetParamValue(2, p.GetParamValue(0).toString() + QLatin1Char('|') + p.GetParamValue(1).toString());
    }
};

// Sets its result only for a positive argument.
class TMaybe : public TTestFunction {
public:
    static QString GetSignature() { return QStringLiteral("function Maybe(a: Integer): String;"); }
    // For a non-positive argument the result slot keeps whatever it held: null after Call, and the
    // caller's own value after Execute.
    void ExecuteFunction(TraParamList& p) override {
        if (p.GetParamValue(0).toInt() > 0) {
            p.SetParamValue(1, QStringLiteral("set"));
        }
    }
};

class TNow : public TraSystemFunction {
public:
    static QString GetSignature() { return QStringLiteral("function Now: Double;"); }
    static bool HasParams() { return false; }
    // With no parameters the result is slot 0.
    void ExecuteFunction(TraParamList& p) override { p.SetParamValue(0, 45000.5); }
};

// Counts the runs of TCount; inline gives one variable for the whole program, so a test must reset
// it before reading it.
inline int gCalls = 0;
class TCount : public TTestFunction {
public:
    // A procedure has no result slot, so Call on it returns an invalid QVariant.
    static QString GetSignature() { return QStringLiteral("procedure Count;"); }
    void ExecuteFunction(TraParamList&) override { ++gCalls; }
};

class TThrows : public TTestFunction {
public:
    static QString GetSignature() { return QStringLiteral("function Throws: String;"); }
    void ExecuteFunction(TraParamList&) override {
        // The registry passes this through unchanged as EZeroDivide, as CallErrors checks.
        throw rtl::EZeroDivide(QStringLiteral("Division by zero"));
    }
};

class TBadDeclaration : public TTestFunction {
public:
    // Registration accepts this unparseable declaration, since the fixture ends up with 7 entries;
    // the error only surfaces on Call, as EReportError.
    static QString GetSignature() { return QStringLiteral("function Bad(: String;"); }
    void ExecuteFunction(TraParamList&) override {}
};

class Registry : public ::testing::Test {
protected:
    // Order matters: FunctionNames lists names in registration order, and Categories lists them by
    // first appearance, so "Test" from Add comes before "Misc" from Now.
    void SetUp() override {
        registry.Register(QStringLiteral("Add"), raClassOf<TAdd>());
        registry.Register(QStringLiteral("Now"), raClassOf<TNow>());
        registry.Register(QStringLiteral("Join"), raClassOf<TJoin>());
        registry.Register(QStringLiteral("Maybe"), raClassOf<TMaybe>());
        registry.Register(QStringLiteral("Count"), raClassOf<TCount>());
        registry.Register(QStringLiteral("Throws"), raClassOf<TThrows>());
        registry.Register(QStringLiteral("Bad"), raClassOf<TBadDeclaration>());
    }
    TraFunctionRegistry registry;
};

TEST_F(Registry, ListsByCategoryInRegistrationOrder) {
    EXPECT_EQ(registry.Categories(), (QStringList{QStringLiteral("Test"), QStringLiteral("Misc")}));
    EXPECT_EQ(registry.FunctionNames(QStringLiteral("Test")),
              (QStringList{QStringLiteral("Add"), QStringLiteral("Join"), QStringLiteral("Maybe"),
                           QStringLiteral("Count"), QStringLiteral("Throws"), QStringLiteral("Bad")}));
    EXPECT_EQ(registry.FunctionNames(QStringLiteral("Misc")), QStringList{QStringLiteral("Now")});
    // Category lookup is case-sensitive, so "test" finds nothing.
    EXPECT_TRUE(registry.FunctionNames(QStringLiteral("test")).isEmpty());
}

TEST_F(Registry, TypeAnswersComeFromTheTypeOrTheBase) {
    // Find ignores case ("ADD") but returns the spelling used at registration in Name; an unknown
    // name gives nullptr rather than an exception.
    const TraRegisteredFunction* add = registry.Find(QStringLiteral("ADD"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->Name, QStringLiteral("Add"));
    EXPECT_TRUE(add->Class.IsFunction());
    EXPECT_TRUE(add->Class.HasParams());
    EXPECT_FALSE(registry.Find(QStringLiteral("Now"))->Class.HasParams());
    EXPECT_EQ(registry.Find(QStringLiteral("Now"))->Class.Category(), QStringLiteral("Misc"));
    EXPECT_EQ(registry.Find(QStringLiteral("Missing")), nullptr);
}

TEST_F(Registry, RefusesBadRegistrations) {
    // Refused: a name differing from "Add" only in case, a blank name and an empty class. None of
    // them is added, so the count stays 7.
    EXPECT_THROW(registry.Register(QStringLiteral("add"), raClassOf<TJoin>()), EReportError);
    EXPECT_THROW(registry.Register(QStringLiteral(" "), raClassOf<TJoin>()), EReportError);
    EXPECT_THROW(registry.Register(QStringLiteral("Empty"), TraFunctionClass{}), EReportError);
    EXPECT_EQ(registry.Functions().size(), 7u);
}

TEST_F(Registry, CallsByNameWithConvertedArguments) {
    // Arguments are converted to the declared types, so "40" becomes 40 and Add returns Int 42.
    EXPECT_EQ(registry.Call(QStringLiteral("Add"), {2, QStringLiteral("40")}), QVariant(42));
    EXPECT_EQ(registry.Call(QStringLiteral("join"), {QStringLiteral("a"), 1.5}),
              QVariant(QStringLiteral("a|1.5")));
    EXPECT_EQ(registry.Call(QStringLiteral("Now")).toDouble(), 45000.5);
    EXPECT_EQ(registry.Call(QStringLiteral("Maybe"), {1}), QVariant(QStringLiteral("set")));

    // Reset because gCalls is shared with any other code that runs TCount.
    gCalls = 0;
    EXPECT_FALSE(registry.Call(QStringLiteral("Count")).isValid());
    EXPECT_EQ(gCalls, 1);
}

TEST_F(Registry, ResultStaysAsItWasWhenTheFunctionSetsNone) {
    EXPECT_FALSE(registry.Call(QStringLiteral("Maybe"), {0}).isValid());

    // The same caller-built list is reused. Maybe(0) leaves "before" in the result slot, and
    // Maybe(5) then overwrites it with "set".
    TraParamList params(raParseSignature(TMaybe::GetSignature()));
    params.SetParamValue(0, 0);
    params.SetParamValue(1, QStringLiteral("before"));
    registry.Execute(QStringLiteral("Maybe"), params);
    EXPECT_EQ(params.GetParamValue(1), QVariant(QStringLiteral("before")));
    params.SetParamValue(0, 5);
    registry.Execute(QStringLiteral("Maybe"), params);
    EXPECT_EQ(params.GetParamValue(1), QVariant(QStringLiteral("set")));
}

TEST_F(Registry, CallErrors) {
    // Errors in order: an unknown name, too few arguments for Add, any argument for Now, the text
    // "x" refused by Add's Integer slot, and a class whose declaration fails to parse.
    EXPECT_THROW(registry.Call(QStringLiteral("Missing")), EReportError);
    EXPECT_THROW(registry.Call(QStringLiteral("Add"), {1}), EReportError);
    EXPECT_THROW(registry.Call(QStringLiteral("Now"), {1}), EReportError);
    EXPECT_THROW(registry.Call(QStringLiteral("Add"), {1, QStringLiteral("x")}), rtl::EConvertError);
    EXPECT_THROW(registry.Call(QStringLiteral("Bad")), EReportError);
    EXPECT_THROW(registry.Call(QStringLiteral("Throws")), rtl::EZeroDivide); // the function's own error
}

TEST(ReportRegistry, ProgramRegistryIsOneInstance) {
    // raFunctionRegistry returns the same object on every call; raRegisterFunction and
    // raCallFunction both work on that object.
    EXPECT_EQ(&raFunctionRegistry(), &raFunctionRegistry());
    raRegisterFunction<TAdd>(QStringLiteral("GlobalAdd"));
    EXPECT_EQ(raCallFunction(QStringLiteral("GlobalAdd"), {1, 2}), QVariant(3));
}

} // namespace
