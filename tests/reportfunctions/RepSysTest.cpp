/*
 * Tests how the report functions are registered and what the functions that only read globals
 * return. Registration is checked for names, table order, the single category and each
 * declaration's parameters and types. The RepGlobals fixture keeps a pointer to every global
 * string a member reads, so a test can set each one to its own name and the expected text then
 * shows which global went where; its destructor clears them all and drops gReportCriteria. Further
 * tests cover the "W" print-format override, separators kept between empty values, fixed answers,
 * the alignment of the selection-criteria lines and amounts given as text.
 */
#include "reportfunctions/RepSys.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysFuncVantora.h"
#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>

namespace {

// The single category under which RepSys_Register files every function.
const QString kCategory = QStringLiteral("Vantora Functions");

// Calls a registered function by name, as a template would; without args it is called with no
// parameters.
QVariant Call(const char* name, const QVariantList& args = {}) {
    return rpt::raCallFunction(QString::fromLatin1(name), args);
}

// A second registration adds no duplicates: the registry must still list exactly these 57 names,
// in this order, under one category.
TEST(RepSysRegistration, FiftySevenFunctionsInTableOrder) {
    RepSys_Register();
    RepSys_Register(); // a second call registers nothing again
    const QStringList expected = {"CompanyName",
                                  "CompanyNameOnly",
                                  "CompanyAddress",
                                  "CompanyAddress01",
                                  "CompanyAddress02",
                                  "CompanyAddress03",
                                  "CompanyAddress04",
                                  "CompanyPhone",
                                  "CompanyFax",
                                  "CompanyEMail",
                                  "CompanyVATNo",
                                  "CompanyRegNo",
                                  "CompanyWebSite",
                                  "CompanyBankDetails",
                                  "CompanyBankName",
                                  "CompanyBankBranchName",
                                  "CompanyBankBranchCode",
                                  "CompanyBankAccNo",
                                  "CompanyBankAccName",
                                  "BranchName",
                                  "BranchNameOnly",
                                  "BranchShortName",
                                  "BranchSpecificAddress",
                                  "BranchAddress01",
                                  "BranchAddress02",
                                  "BranchAddress03",
                                  "BranchAddress04",
                                  "BranchTelephone",
                                  "BranchFax",
                                  "BranchEMail",
                                  "BranchWebSite",
                                  "BranchBankName",
                                  "BranchBankBranchName",
                                  "BranchBankBranchCode",
                                  "BranchBankAccNo",
                                  "BranchBankAccName",
                                  "BranchVATNo",
                                  "BranchRegNo",
                                  "WHName",
                                  "UserName",
                                  "Version",
                                  "ReportName",
                                  "GetSmallImage",
                                  "GetLargeImage",
                                  "AmtInWords",
                                  "GetLblType",
                                  "GetDebtorBalance",
                                  "RePrint",
                                  "SelectionCriteria",
                                  "SelectionCriteriaLines",
                                  "GetMessage",
                                  "GetDBBranchName",
                                  "GetTenderType1",
                                  "GetTenderType2",
                                  "GetTenderType3",
                                  "GetTenderType4",
                                  "DefaultCashAccount"};
    // Guards the expected list itself, so a name dropped from it cannot go unnoticed.
    ASSERT_EQ(expected.size(), 57);
    const auto& registry = rpt::raFunctionRegistry();
    EXPECT_EQ(registry.Categories(), QStringList{kCategory});
    EXPECT_EQ(registry.FunctionNames(kCategory), expected);
    EXPECT_EQ(TSysReps::Category(), kCategory);
}

// For every registered function, the parsed declaration must carry the registry name and be a
// function. Only the nine functions listed are declared without a parameter list. Parameter counts
// come from the map, 0 otherwise; results are String except the three mapped types; every
// parameter is String except aAP, which is Integer.
TEST(RepSysRegistration, DeclarationsFlagsAndPositions) {
    RepSys_Register();
    const QStringList withoutArgumentList = {"UserName",       "Version",        "ReportName",
                                             "GetSmallImage",  "GetLargeImage",  "GetTenderType1",
                                             "GetTenderType2", "GetTenderType3", "GetTenderType4"};
    const QMap<QString, int> paramCounts = {
        {"AmtInWords", 1}, {"GetDebtorBalance", 2}, {"GetMessage", 2}, {"GetDBBranchName", 2}, {"WHName", 3}};
    const QMap<QString, rpt::TraDataType> resultTypes = {
        {"GetDebtorBalance", rpt::TraDataType::Double},
        {"RePrint", rpt::TraDataType::Boolean},
        {"SelectionCriteriaLines", rpt::TraDataType::Integer}};
    for (const auto& f : rpt::raFunctionRegistry().Functions()) {
        SCOPED_TRACE(f.Name.toStdString());
        const rpt::TraSignature sig = rpt::raParseSignature(f.Class.GetSignature());
        EXPECT_EQ(sig.Name, f.Name);
        EXPECT_TRUE(sig.IsFunction);
        EXPECT_TRUE(f.Class.IsFunction());
        EXPECT_EQ(f.Class.HasParams(), !withoutArgumentList.contains(f.Name));
        EXPECT_EQ(int(sig.Params.size()), paramCounts.value(f.Name, 0));
        EXPECT_EQ(sig.ResultType, resultTypes.value(f.Name, rpt::TraDataType::String));
        for (const auto& p : sig.Params) {
            EXPECT_EQ(p.DataType,
                      p.Name == QLatin1String("aAP") ? rpt::TraDataType::Integer : rpt::TraDataType::String);
        }
    }
    // The texts differ in their blanks; a few as the templates' engine sees them.
    EXPECT_EQ(rep_GetCompanyName::GetSignature(), QStringLiteral("function CompanyName :String;"));
    // CompanyBankDetails has no blank before its colon, while ReportName below has blanks on both
    // sides; the parser has to accept every spelling.
    EXPECT_EQ(rep_GetCOBankDetails::GetSignature(), QStringLiteral("function CompanyBankDetails:String;"));
    EXPECT_EQ(rep_GetReportName::GetSignature(), QStringLiteral("function ReportName : String;"));
    EXPECT_EQ(rep_GetAmtWords::GetSignature(),
              QStringLiteral("function AmtInWords(aAmount :String) :String;"));
    EXPECT_EQ(rep_GetWHName::GetSignature(),
              QStringLiteral("function WHName(aCompany: String; aBranch: String; aWH: String): string;"));
}

// Every global a member reads, set to its own name, and cleared again afterwards.
class RepGlobals : public ::testing::Test {
protected:
    // The G macro pairs each global's address with its name turned into text, so SetAllToNames can
    // set every global to its own name.
    RepGlobals() {
        RepSys_Register();
        globals = {
#define G(x) {&x, QStringLiteral(#x)}
            G(gCO),         G(gCOName),       G(gPrtCOName),    G(gCOBusAdd1),    G(gCOBusAdd2),
            G(gCOBusAdd3),  G(gCOBusAdd4),    G(gPrtCOAdd1),    G(gPrtCOAdd2),    G(gPrtCOAdd3),
            G(gPrtCOAdd4),  G(gCOPhone),      G(gPrtCOTel),     G(gCOFax),        G(gPrtCOFax),
            G(gCOEMail),    G(gPrtCOEMail),   G(gCOVatNo),      G(gCORegNo),      G(gCOWebSite),
            G(gCOBankName), G(gCOBranchName), G(gCOBranchCode), G(gCOAccNo),      G(gCOAccName),
            G(gBranch),     G(gBRName),       G(gBRShortName),  G(gBRBusAdd1),    G(gBRBusAdd2),
            G(gBRBusAdd3),  G(gBRBusAdd4),    G(gBRPhone),      G(gBRFax),        G(gBREMail),
            G(gBRWebSite),  G(gBRBankName),   G(gBRBranchName), G(gBRBranchCode), G(gBRAccNo),
            G(gBRAccName),  G(gBRVATNo),      G(gBRRegNo),      G(gUserCode),     G(gUserName),
            G(gVersion),    G(gRepName),      G(gRepDesc),      G(gImagePath),    G(gDefAccount),
            G(gPrtFmt),
#undef G
        };
    }
    // The globals are shared by every test, so each one is cleared and the criteria list dropped;
    // the next test then starts from empty values and no list.
    ~RepGlobals() override {
        for (auto& [global, name] : globals) {
            global->clear();
        }
        gReportCriteria.reset();
    }
    // Gives every listed global its own name as its value, e.g. gCOName becomes "gCOName".
    void SetAllToNames() {
        for (auto& [global, name] : globals) {
            *global = name;
        }
    }
    // Appends one criterion to gReportCriteria; the list must already exist, as the test creates
    // it before the first call.
    static void AddCriterion(const QString& criterion, const QString& value) {
        auto item = std::make_unique<TReportCriterion>();
        item->Criterion = criterion;
        item->Value = value;
        gReportCriteria->push_back(std::move(item));
    }
    // Address and name of each global, in the order the macro lists them.
    std::vector<std::pair<QString*, QString>> globals;
};

// One function with its expected text; overriden stays empty for functions whose text does not
// depend on the print format.
struct ValueCase {
    const char* function;
    QString plain;     // any print format but exactly "W"
    QString overriden; // print format "W"
};

// With every global set to its own name, each expected text spells out its sources. For example,
// BranchName is gBranch, "-", gBRName, and GetSmallImage joins gImagePath, gCO and gBranch before
// "-LOGO-SMALL-1.jpg". Only the second list switches to the gPrt globals, and only for the format
// "W".
TEST_F(RepGlobals, ValuesAndThePrintOverride) {
    const QString crlf = QStringLiteral("\r\n");
    const std::vector<ValueCase> same = {
        {"CompanyVATNo", "gCOVatNo", {}},
        {"CompanyRegNo", "gCORegNo", {}},
        {"CompanyWebSite", "gCOWebSite", {}},
        {"CompanyBankDetails",
         "Bank Name   : gCOBankName" + crlf + "Branch Code : gCOBranchCode" + crlf + "Account No. : gCOAccNo",
         {}},
        {"CompanyBankName", "gCOBankName", {}},
        {"CompanyBankBranchName", "gCOBranchName", {}},
        {"CompanyBankBranchCode", "gCOBranchCode", {}},
        {"CompanyBankAccNo", "gCOAccNo", {}},
        {"CompanyBankAccName", "gCOAccName", {}},
        {"BranchName", "gBranch-gBRName", {}},
        {"BranchNameOnly", "gBRName", {}},
        {"BranchShortName", "gBRShortName", {}},
        {"BranchSpecificAddress",
         "gBRBusAdd1" + crlf + "gBRBusAdd2" + crlf + "gBRBusAdd3" + crlf + "gBRBusAdd4",
         {}},
        {"BranchAddress01", "gBRBusAdd1", {}},
        {"BranchAddress02", "gBRBusAdd2", {}},
        {"BranchAddress03", "gBRBusAdd3", {}},
        {"BranchAddress04", "gBRBusAdd4", {}},
        {"BranchTelephone", "gBRPhone", {}},
        {"BranchFax", "gBRFax", {}},
        {"BranchEMail", "gBREMail", {}},
        {"BranchWebSite", "gBRWebSite", {}},
        {"BranchBankName", "gBRBankName", {}},
        {"BranchBankBranchName", "gBRBranchName", {}},
        {"BranchBankBranchCode", "gBRBranchCode", {}},
        {"BranchBankAccNo", "gBRAccNo", {}},
        {"BranchBankAccName", "gBRAccName", {}},
        {"BranchVATNo", "gBRVATNo", {}},
        {"BranchRegNo", "gBRRegNo", {}},
        {"UserName", "[gUserCode] - gUserName", {}},
        {"Version", "gVersion", {}},
        {"ReportName", "(gRepName) - gRepDesc", {}},
        {"GetSmallImage", "gImagePathgCOgBranch-LOGO-SMALL-1.jpg", {}},
        {"GetLargeImage", "gImagePathLOGO-FULL-gCO.jpg", {}},
        {"GetLblType", "NORMAL", {}},
        {"DefaultCashAccount", "gDefAccount", {}},
    };
    const std::vector<ValueCase> overridden = {
        {"CompanyName", "gCO - gCOName", "gCO - gPrtCOName"},
        {"CompanyNameOnly", "gCOName", "gPrtCOName"},
        {"CompanyAddress", "gCOBusAdd1" + crlf + "gCOBusAdd2" + crlf + "gCOBusAdd3" + crlf + "gCOBusAdd4",
         "gPrtCOAdd1" + crlf + "gPrtCOAdd2" + crlf + "gPrtCOAdd3" + crlf + "gPrtCOAdd4"},
        {"CompanyAddress01", "gCOBusAdd1", "gPrtCOAdd1"},
        {"CompanyAddress02", "gCOBusAdd2", "gPrtCOAdd2"},
        {"CompanyAddress03", "gCOBusAdd3", "gPrtCOAdd3"},
        {"CompanyAddress04", "gCOBusAdd4", "gPrtCOAdd4"},
        {"CompanyPhone", "gCOPhone", "gPrtCOTel"},
        {"CompanyFax", "gCOFax", "gPrtCOFax"},
        {"CompanyEMail", "gCOEMail", "gPrtCOEMail"},
    };
    SetAllToNames();
    // Lower case, a blank on either side and other text all fail to switch; only the last format,
    // exactly "W", takes the override.
    for (const QString fmt : {"", "w", "W ", " W", "gPrtFmt", "W"}) {
        gPrtFmt = fmt;
        const bool useOverride = fmt == QLatin1String("W");
        for (const auto& c : same) {
            SCOPED_TRACE((c.function + QStringLiteral(" with print format '") + fmt + "'").toStdString());
            EXPECT_EQ(Call(c.function), QVariant(c.plain));
        }
        for (const auto& c : overridden) {
            SCOPED_TRACE((c.function + QStringLiteral(" with print format '") + fmt + "'").toStdString());
            EXPECT_EQ(Call(c.function), QVariant(useOverride ? c.overriden : c.plain));
        }
    }
}

// Empty globals leave the separators in place: CompanyName becomes "CO1 - " and an address becomes
// three CRLFs. GetSmallImage with empty image path and branch gives "CO1-LOGO-SMALL-1.jpg".
TEST_F(RepGlobals, JoinedTextsKeepTheirSeparatorsWhenValuesAreEmpty) {
    gCO = QStringLiteral("CO1");
    EXPECT_EQ(Call("CompanyName"), QVariant(QStringLiteral("CO1 - ")));
    EXPECT_EQ(Call("BranchName"), QVariant(QStringLiteral("-")));
    EXPECT_EQ(Call("UserName"), QVariant(QStringLiteral("[] - ")));
    EXPECT_EQ(Call("ReportName"), QVariant(QStringLiteral("() - ")));
    EXPECT_EQ(Call("CompanyAddress"), QVariant(QStringLiteral("\r\n\r\n\r\n")));
    EXPECT_EQ(Call("BranchSpecificAddress"), QVariant(QStringLiteral("\r\n\r\n\r\n")));
    EXPECT_EQ(Call("CompanyBankDetails"),
              QVariant(QStringLiteral("Bank Name   : \r\nBranch Code : \r\nAccount No. : ")));
    EXPECT_EQ(Call("GetSmallImage"), QVariant(QStringLiteral("CO1-LOGO-SMALL-1.jpg")));

    gCOBusAdd1 = QStringLiteral("A");
    gCOBusAdd3 = QStringLiteral("C");
    gCOBusAdd4 = QStringLiteral("D");
    EXPECT_EQ(Call("CompanyAddress"), QVariant(QStringLiteral("A\r\n\r\nC\r\nD")));
    // Under "W" the company name takes gPrtCOName, and the address reads the empty gPrtCOAdd
    // globals, so it is again three CRLFs even though gCOBusAdd1, 3 and 4 are set.
    gPrtFmt = QStringLiteral("W");
    gPrtCOName = QStringLiteral("Printed Name");
    EXPECT_EQ(Call("CompanyName"), QVariant(QStringLiteral("CO1 - Printed Name")));
    EXPECT_EQ(Call("CompanyAddress"), QVariant(QStringLiteral("\r\n\r\n\r\n")));
}

// RePrint returns a Bool, and false; GetLblType returns "NORMAL".
TEST_F(RepGlobals, FixedAnswers) {
    const QVariant reprint = Call("RePrint");
    EXPECT_EQ(reprint.typeId(), QMetaType::Bool);
    EXPECT_FALSE(reprint.toBool());
    EXPECT_EQ(Call("GetLblType"), QVariant(QStringLiteral("NORMAL")));
}

// A missing list and an empty list both give empty text and 0 lines. Each trimmed name is padded
// with dots to the longest name plus three, then ": ", the value as given and "\r". With names of
// 4 and 6 letters, "Date" takes five dots and "Branch" three.
TEST_F(RepGlobals, SelectionCriteriaLineUpTheColons) {
    EXPECT_EQ(Call("SelectionCriteria"), QVariant(QString())); // no list at all
    EXPECT_EQ(Call("SelectionCriteriaLines"), QVariant(0));
    gReportCriteria = std::make_unique<TObjectList<TReportCriterion>>();
    EXPECT_EQ(Call("SelectionCriteria"), QVariant(QString()));
    EXPECT_EQ(Call("SelectionCriteriaLines"), QVariant(0));

    AddCriterion(QStringLiteral("Date"), QStringLiteral("1"));
    AddCriterion(QStringLiteral("Branch"), QStringLiteral("2"));
    EXPECT_EQ(Call("SelectionCriteria"), QVariant(QStringLiteral("Date.....: 1\rBranch...: 2\r")));
    EXPECT_EQ(Call("SelectionCriteriaLines"), QVariant(2));

    gReportCriteria->clear();
    // "Warehouse" is trimmed to 9 letters, which makes the dotted width 12, so "To" takes ten
    // dots; the value " W1 " keeps its blanks.
    AddCriterion(QStringLiteral("  Warehouse  "), QStringLiteral(" W1 "));
    AddCriterion(QStringLiteral("To"), QString());
    EXPECT_EQ(Call("SelectionCriteria"), QVariant(QStringLiteral("Warehouse...:  W1 \rTo..........: \r")));
    // The line count comes back as an Int, not as text.
    EXPECT_EQ(Call("SelectionCriteriaLines").typeId(), QMetaType::Int);
}

// The amount text is read with the blanks around it ignored; text that cannot be read, including
// empty text, counts as zero. Reading follows the decimal separator of rtl::FormatSettings, so
// with '.' the text "12,5" gives zero.
TEST_F(RepGlobals, AmountInWords) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"12.5", "TWELVE RANDS AND FIFTY  CENTS "},
        {" 1234.56 ", "ONE THOUSAND TWO HUNDRED THIRTY FOUR RANDS AND FIFTY SIX  CENTS "},
        {"abc", "ZERO RANDS ONLY "},
        {"", "ZERO RANDS ONLY "},
        {"12,5", "ZERO RANDS ONLY "},
        {"2147483647", "TWO BILLION ONE HUNDRED FORTY SEVEN MILLION FOUR HUNDRED EIGHTY THREE THOUSAND SIX "
                       "HUNDRED FORTY SEVEN RANDS ONLY "},
    };
    for (const auto& [amount, words] : cases) {
        SCOPED_TRACE(amount);
        EXPECT_EQ(Call("AmtInWords", {QString::fromLatin1(amount)}), QVariant(QString::fromLatin1(words)));
    }
    // The range error from ntw_NumToWords passes through the function call to the caller.
    EXPECT_THROW(Call("AmtInWords", {QStringLiteral("2147483648")}), rtl::ERangeError);

    // The separator is global; switching it to ',' makes "12,5" readable and "12.5" not, and the
    // saved value is put back afterwards for the tests that follow.
    auto& fs = rtl::FormatSettings();
    const QChar saved = fs.DecimalSeparator;
    fs.DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(Call("AmtInWords", {QStringLiteral("12,5")}),
              QVariant(QStringLiteral("TWELVE RANDS AND FIFTY  CENTS ")));
    EXPECT_EQ(Call("AmtInWords", {QStringLiteral("12.5")}), QVariant(QStringLiteral("ZERO RANDS ONLY ")));
    fs.DecimalSeparator = saved;
}

} // namespace
