/*
 * Implements the functions that reports call by name. Each class gives its declaration through
 * GetSignature, and its ExecuteFunction fills a slot of the parameter list from program-wide
 * globals or from one query on the store data module. Functions without arguments write slot 0;
 * the others write the slot after their last argument. Database lookups share StoreQuery and
 * OpenStatement and catch their errors, so a report goes on printing. RepSys_Register enters each
 * class under its name once, and a file-level object calls it during static initialisation.
 */
#include "reportfunctions/RepSys.h"

#include <QStringList>
#include <algorithm>

#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysFuncVantora.h"
#include "platform/rtl/StrUtils.h"
#include "reportfunctions/SysNumToWords.h"

namespace {

// Line separator for multi-line results, CR then LF; SelectionCriteria instead ends each line with
// CR alone.
const QString CRLF = QStringLiteral("\r\n");

// Printed documents of format "W" carry the print-override company details.
QString PrtOr(const QString& companyValue, const QString& overrideValue) {
    // Any other print format, the empty one included, takes the company's own value. The
    // comparison is case-sensitive, so "w" does not select the override.
    return gPrtFmt == QLatin1String("W") ? overrideValue : companyValue;
}

// Joins exactly four parts with three separators and no trailing one. An empty part still keeps
// its line, so "A", "", "C", "" gives A, a blank line, C, and an empty last line.
QString Lines4(const QString& a, const QString& b, const QString& c, const QString& d) {
    return a + CRLF + b + CRLF + c + CRLF + d;
}

// Converts the argument with QVariant::toString, so a number arrives as its text.
QString ArgText(const rpt::TraParamList& aParams, int index) {
    return aParams.GetParamValue(index).toString();
}

// Takes a pointer to a TgData query member, so each function picks which shared query it reuses.
// It throws EDatabaseError when gData is empty, and each caller's catch handles that.
db::Query& StoreQuery(db::Query TgData::*member) {
    if (!gData) {
        throw rtl::EDatabaseError(QStringLiteral("The store data module does not exist"));
    }
    return (*gData).*member;
}

// Closes the query, puts the statement in and opens it (every row is fetched).
void OpenStatement(db::Query& query, const QStringList& lines) {
    // Closing first is what lets a shared query take a new statement; whatever it held before is
    // discarded.
    query.Close();
    query.SQL = lines;
    query.Open();
}

// Quotes a value with rtl::QuotedStr before it is joined into a statement.
QString Q(const QString& value) {
    return rtl::QuotedStr(value);
}

// Description of the tender type held in parameter BRANCH xParamNo; no result when none is found.
void SetTenderDesc(rpt::TraParamList& aParams, int32_t xParamNo) {
    // Every error, a missing data module included, is swallowed, and slot 0 stays as the caller
    // left it.
    try {
        db::Query& query = StoreQuery(&TgData::vLoadQuery1);
        // The tender type code comes from the BRANCH parameter numbered xParamNo, so
        // GetTenderType1 to 4 read parameters 10 to 13.
        OpenStatement(query, {QStringLiteral("SELECT * FROM SYSTender WITH (NOLOCK)"),
                              QStringLiteral(" WHERE [CO] = ") + Q(gCO),
                              QStringLiteral(" AND [TenderType] = ") +
                                  Q(sfvta_GetParam(QStringLiteral("BRANCH"), xParamNo))});
        // Only the first row is read; with no row, slot 0 is not set.
        if (!query.Eof()) {
            aParams.SetParamValue(0, query.FieldByName(QStringLiteral("TenderDesc")).AsString());
        }
    } catch (const std::exception&) {
        // a report prints on without the name
    }
}

} // namespace

// The category name these report functions give for themselves.
QString TSysReps::Category() {
    return QStringLiteral("Vantora Functions");
}

// Company.

QString rep_GetCompanyName::GetSignature() {
    // Signatures are text in the report language's own declaration syntax, and the name in each is
    // the one used at registration.
    return QStringLiteral("function CompanyName :String;");
}
void rep_GetCompanyName::ExecuteFunction(rpt::TraParamList& aParams) {
    // Company code, a dash and the name: code "01" and name "Head" give "01 - Head". PrtOr picks
    // the name according to the print format.
    aParams.SetParamValue(0, gCO + QStringLiteral(" - ") + PrtOr(gCOName, gPrtCOName));
}

QString rep_GetCompanyNameOnly::GetSignature() {
    return QStringLiteral("function CompanyNameOnly :String;");
}
void rep_GetCompanyNameOnly::ExecuteFunction(rpt::TraParamList& aParams) {
    // The same name choice as CompanyName, without the code.
    aParams.SetParamValue(0, PrtOr(gCOName, gPrtCOName));
}

QString rep_GetCompanyAddress::GetSignature() {
    return QStringLiteral("function CompanyAddress :String;");
}
void rep_GetCompanyAddress::ExecuteFunction(rpt::TraParamList& aParams) {
    // Each of the four address lines is chosen separately by PrtOr, then they are joined with
    // CRLF.
    aParams.SetParamValue(0, Lines4(PrtOr(gCOBusAdd1, gPrtCOAdd1), PrtOr(gCOBusAdd2, gPrtCOAdd2),
                                    PrtOr(gCOBusAdd3, gPrtCOAdd3), PrtOr(gCOBusAdd4, gPrtCOAdd4)));
}

QString rep_GetCompanyAddress01::GetSignature() {
    return QStringLiteral("function CompanyAddress01 :String;");
}
void rep_GetCompanyAddress01::ExecuteFunction(rpt::TraParamList& aParams) {
    // Single-line forms of CompanyAddress, one per line, each chosen the same way.
    aParams.SetParamValue(0, PrtOr(gCOBusAdd1, gPrtCOAdd1));
}

QString rep_GetCompanyAddress02::GetSignature() {
    return QStringLiteral("function CompanyAddress02 :String;");
}
void rep_GetCompanyAddress02::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, PrtOr(gCOBusAdd2, gPrtCOAdd2));
}

QString rep_GetCompanyAddress03::GetSignature() {
    return QStringLiteral("function CompanyAddress03 :String;");
}
void rep_GetCompanyAddress03::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, PrtOr(gCOBusAdd3, gPrtCOAdd3));
}

QString rep_GetCompanyAddress04::GetSignature() {
    return QStringLiteral("function CompanyAddress04 :String;");
}
void rep_GetCompanyAddress04::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, PrtOr(gCOBusAdd4, gPrtCOAdd4));
}

QString rep_GetCOPhone::GetSignature() {
    return QStringLiteral("function CompanyPhone :String;");
}
void rep_GetCOPhone::ExecuteFunction(rpt::TraParamList& aParams) {
    // Phone, fax and e-mail also follow the print format; the override phone is held in gPrtCOTel.
    aParams.SetParamValue(0, PrtOr(gCOPhone, gPrtCOTel));
}

QString rep_GetCOFax::GetSignature() {
    return QStringLiteral("function CompanyFax :String;");
}
void rep_GetCOFax::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, PrtOr(gCOFax, gPrtCOFax));
}

QString rep_GetCOEMail::GetSignature() {
    return QStringLiteral("function CompanyEMail :String;");
}
void rep_GetCOEMail::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, PrtOr(gCOEMail, gPrtCOEMail));
}

QString rep_GetCOVATNo::GetSignature() {
    return QStringLiteral("function CompanyVATNo :String;");
}
void rep_GetCOVATNo::ExecuteFunction(rpt::TraParamList& aParams) {
    // VAT number, registration number and web site have no print override and give the company's
    // values in every format.
    aParams.SetParamValue(0, gCOVatNo);
}

QString rep_GetCORegNo::GetSignature() {
    return QStringLiteral("function CompanyRegNo :String;");
}
void rep_GetCORegNo::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gCORegNo);
}

QString rep_GetCOWebSite::GetSignature() {
    return QStringLiteral("function CompanyWebSite :String;");
}
void rep_GetCOWebSite::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gCOWebSite);
}

// Company bank.

QString rep_GetCOBankDetails::GetSignature() {
    return QStringLiteral("function CompanyBankDetails:String;");
}
void rep_GetCOBankDetails::ExecuteFunction(rpt::TraParamList& aParams) {
    // Three labelled lines whose labels are padded to one width so the colons line up. The bank
    // branch name, held in gCOBranchName, is not among them.
    aParams.SetParamValue(0, QStringLiteral("Bank Name   : ") + gCOBankName + CRLF +
                                 QStringLiteral("Branch Code : ") + gCOBranchCode + CRLF +
                                 QStringLiteral("Account No. : ") + gCOAccNo);
}

QString rep_GetCOBankName::GetSignature() {
    return QStringLiteral("function CompanyBankName:String;");
}
void rep_GetCOBankName::ExecuteFunction(rpt::TraParamList& aParams) {
    // The single company bank fields, copied unchanged from their globals.
    aParams.SetParamValue(0, gCOBankName);
}

QString rep_GetCOBranchName::GetSignature() {
    return QStringLiteral("function CompanyBankBranchName:String;");
}
void rep_GetCOBranchName::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gCOBranchName);
}

QString rep_GetCOBranchCode::GetSignature() {
    return QStringLiteral("function CompanyBankBranchCode:String;");
}
void rep_GetCOBranchCode::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gCOBranchCode);
}

QString rep_GetCOAccNo::GetSignature() {
    return QStringLiteral("function CompanyBankAccNo:String;");
}
void rep_GetCOAccNo::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gCOAccNo);
}

QString rep_GetCOAccName::GetSignature() {
    return QStringLiteral("function CompanyBankAccName:String;");
}
void rep_GetCOAccName::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gCOAccName);
}

// Branch.

QString rep_GetBranchName::GetSignature() {
    return QStringLiteral("function BranchName :String;");
}
void rep_GetBranchName::ExecuteFunction(rpt::TraParamList& aParams) {
    // Branch code and name joined by a dash with no spaces, unlike CompanyName's " - ".
    aParams.SetParamValue(0, gBranch + QStringLiteral("-") + gBRName);
}

QString rep_GetBranchNameOnly::GetSignature() {
    return QStringLiteral("function BranchNameOnly :String;");
}
void rep_GetBranchNameOnly::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRName);
}

QString rep_GetBranchShortName::GetSignature() {
    return QStringLiteral("function BranchShortName :String;");
}
void rep_GetBranchShortName::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRShortName);
}

QString rep_GetBranchSpecificAddress::GetSignature() {
    return QStringLiteral("function BranchSpecificAddress :String;");
}
void rep_GetBranchSpecificAddress::ExecuteFunction(rpt::TraParamList& aParams) {
    // Branch address as four CRLF-joined lines, with no print-format override.
    aParams.SetParamValue(0, Lines4(gBRBusAdd1, gBRBusAdd2, gBRBusAdd3, gBRBusAdd4));
}

QString rep_GetBranchAddress01::GetSignature() {
    return QStringLiteral("function BranchAddress01 :String;");
}
void rep_GetBranchAddress01::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRBusAdd1);
}

QString rep_GetBranchAddress02::GetSignature() {
    return QStringLiteral("function BranchAddress02 :String;");
}
void rep_GetBranchAddress02::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRBusAdd2);
}

QString rep_GetBranchAddress03::GetSignature() {
    return QStringLiteral("function BranchAddress03 :String;");
}
void rep_GetBranchAddress03::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRBusAdd3);
}

QString rep_GetBranchAddress04::GetSignature() {
    return QStringLiteral("function BranchAddress04 :String;");
}
void rep_GetBranchAddress04::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRBusAdd4);
}

QString rep_GetBranchTelephone::GetSignature() {
    return QStringLiteral("function BranchTelephone :String;");
}
void rep_GetBranchTelephone::ExecuteFunction(rpt::TraParamList& aParams) {
    // The branch contact and bank fields from here on are copied straight from their globals, with
    // no print override.
    aParams.SetParamValue(0, gBRPhone);
}

QString rep_GetBranchFax::GetSignature() {
    return QStringLiteral("function BranchFax:String;");
}
void rep_GetBranchFax::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRFax);
}

QString rep_GetBranchEMail::GetSignature() {
    return QStringLiteral("function BranchEMail :String;");
}
void rep_GetBranchEMail::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBREMail);
}

QString rep_GetBranchWebSite::GetSignature() {
    return QStringLiteral("function BranchWebSite :String;");
}
void rep_GetBranchWebSite::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRWebSite);
}

// Branch bank.

QString rep_GetBRBankName::GetSignature() {
    return QStringLiteral("function BranchBankName:String;");
}
void rep_GetBRBankName::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRBankName);
}

QString rep_GetBRBranchName::GetSignature() {
    return QStringLiteral("function BranchBankBranchName:String;");
}
void rep_GetBRBranchName::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRBranchName);
}

QString rep_GetBRBranchCode::GetSignature() {
    return QStringLiteral("function BranchBankBranchCode:String;");
}
void rep_GetBRBranchCode::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRBranchCode);
}

QString rep_GetBRAccNo::GetSignature() {
    return QStringLiteral("function BranchBankAccNo:String;");
}
void rep_GetBRAccNo::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRAccNo);
}

QString rep_GetBRAccName::GetSignature() {
    return QStringLiteral("function BranchBankAccName:String;");
}
void rep_GetBRAccName::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRAccName);
}

QString rep_GetBranchVATNo::GetSignature() {
    return QStringLiteral("function BranchVATNo :String;");
}
void rep_GetBranchVATNo::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRVATNo);
}

QString rep_GetBranchRegNo::GetSignature() {
    return QStringLiteral("function BranchRegNo :String;");
}
void rep_GetBranchRegNo::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gBRRegNo);
}

// Warehouse name: blank keys fall back to the signed-in company and branch and the branch's default
// warehouse; with a key still empty nothing is looked up.

QString rep_GetWHName::GetSignature() {
    return QStringLiteral("function WHName(aCompany: String; aBranch: String; aWH: String): string;");
}
void rep_GetWHName::ExecuteFunction(rpt::TraParamList& aParams) {
    // Arguments 0 to 2 are the company, branch and warehouse codes; the name goes to slot 3.
    QString company = ArgText(aParams, 0);
    QString branch = ArgText(aParams, 1);
    QString wh = ArgText(aParams, 2);
    // A key is judged blank after trimming, but a non-blank key with surrounding spaces goes into
    // the query as given, spaces and all.
    if (rtl::Trim(company).isEmpty()) {
        company = gCO;
    }
    if (rtl::Trim(branch).isEmpty()) {
        branch = gBranch;
    }
    if (rtl::Trim(wh).isEmpty()) {
        // The branch's default warehouse is read from BRANCH parameter 2.
        wh = sfvta_GetParam(QStringLiteral("BRANCH"), 2);
    }
    // A fallback can itself be empty; the function then returns without setting slot 3.
    if (company.isEmpty() || branch.isEmpty() || wh.isEmpty()) {
        return;
    }
    QString name;
    try {
        // Uses vQuery1, the same shared query that GetMessage and GetDBBranchName use.
        db::Query& query = StoreQuery(&TgData::vQuery1);
        OpenStatement(
            query, {QStringLiteral("SELECT WHNAME FROM SYSWH"), QStringLiteral(" WHERE CO = ") + Q(company),
                    QStringLiteral(" AND BRANCH = ") + Q(branch), QStringLiteral(" AND WH = ") + Q(wh)});
        if (!query.Eof()) {
            name = query.FieldByName(QStringLiteral("WHNAME")).AsString();
        }
    } catch (const std::exception&) {
        name.clear();
    }
    // Past the empty-key check, slot 3 is set on every path, and a missing row or an error leaves
    // it empty.
    aParams.SetParamValue(3, name);
}

// User, program and report.

QString rep_GetUserName::GetSignature() {
    return QStringLiteral("function UserName :String;");
}
bool rep_GetUserName::HasParams() {
    return false;
}
void rep_GetUserName::ExecuteFunction(rpt::TraParamList& aParams) {
    // The user code in brackets before the name: code "7" and name "Clerk" give "[7] - Clerk".
    aParams.SetParamValue(0, QStringLiteral("[") + gUserCode + QStringLiteral("] - ") + gUserName);
}

QString rep_GetVersion::GetSignature() {
    return QStringLiteral("function Version :String;");
}
bool rep_GetVersion::HasParams() {
    return false;
}
void rep_GetVersion::ExecuteFunction(rpt::TraParamList& aParams) {
    // The program version text as held in gVersion.
    aParams.SetParamValue(0, gVersion);
}

QString rep_GetReportName::GetSignature() {
    return QStringLiteral("function ReportName : String;");
}
bool rep_GetReportName::HasParams() {
    return false;
}
void rep_GetReportName::ExecuteFunction(rpt::TraParamList& aParams) {
    // The report name in round brackets before its description, e.g. "(R1) - Sales".
    aParams.SetParamValue(0, QStringLiteral("(") + gRepName + QStringLiteral(") - ") + gRepDesc);
}

QString rep_GetSmallImage::GetSignature() {
    return QStringLiteral("function GetSmallImage : String;");
}
bool rep_GetSmallImage::HasParams() {
    return false;
}
void rep_GetSmallImage::ExecuteFunction(rpt::TraParamList& aParams) {
    // Builds a file name under gImagePath with no separator added: path, company, branch, then the
    // suffix. "img/" with company "01" and branch "02" gives "img/0102-LOGO-SMALL-1.jpg".
    aParams.SetParamValue(0, gImagePath + gCO + gBranch + QStringLiteral("-LOGO-SMALL-1.jpg"));
}

QString rep_GetLargeImage::GetSignature() {
    return QStringLiteral("function GetLargeImage : String;");
}
bool rep_GetLargeImage::HasParams() {
    return false;
}
void rep_GetLargeImage::ExecuteFunction(rpt::TraParamList& aParams) {
    // The large logo depends on the company only: "LOGO-FULL-01.jpg" under gImagePath for company
    // "01".
    aParams.SetParamValue(0, gImagePath + QStringLiteral("LOGO-FULL-") + gCO + QStringLiteral(".jpg"));
}

// Amount in words; a text that is no number reads as 0, and a range error goes to the report.

QString rep_GetAmtWords::GetSignature() {
    return QStringLiteral("function AmtInWords(aAmount :String) :String;");
}
void rep_GetAmtWords::ExecuteFunction(rpt::TraParamList& aParams) {
    double amount = 0;
    // The reset keeps the amount at 0 whatever a failed parse left in it.
    if (!rtl::TryStrToFloat(ArgText(aParams, 0), amount)) {
        amount = 0;
    }
    // The words are put in capitals and written to slot 1, after the one argument.
    aParams.SetParamValue(1, rtl::UpperCase(ntw_NumToWords(amount)));
}

QString rep_GetLblType::GetSignature() {
    return QStringLiteral("function GetLblType :String;");
}
void rep_GetLblType::ExecuteFunction(rpt::TraParamList& aParams) {
    // Gives "NORMAL" for every report.
    aParams.SetParamValue(0, QStringLiteral("NORMAL"));
}

// Debtor's balance over every ageing bucket for one period, in the debtor branch; 0 when unknown.

QString rep_GetDebBalance::GetSignature() {
    return QStringLiteral("function GetDebtorBalance(aDebAcc: String; aAP: Integer): Double;");
}
void rep_GetDebBalance::ExecuteFunction(rpt::TraParamList& aParams) {
    // The arguments are the account and the period; the balance goes to slot 2.
    const QString account = ArgText(aParams, 0);
    // QVariant::toInt gives 0 for a value it cannot convert, and period 0 is then looked up as
    // "0".
    const int32_t ap = aParams.GetParamValue(1).toInt();
    double balance = 0;
    try {
        db::Query& query = StoreQuery(&TgData::vQuery2);
        // The branch is gDebBranch rather than the signed-in branch, and the period is compared as
        // quoted text.
        OpenStatement(query, {QStringLiteral(" SELECT * FROM DEBBALANCE WITH (NOLOCK)"),
                              QStringLiteral(" WHERE [CO]    = ") + Q(gCO),
                              QStringLiteral(" AND [BRANCH]  = ") + Q(gDebBranch),
                              QStringLiteral(" AND [ACCOUNT] = ") + Q(account),
                              QStringLiteral(" AND [AP]      = ") + Q(rtl::IntToStr(ap))});
        if (!query.Eof()) {
            double sum = 0;
            // Adds the current column and seven older ones from the first row only; 100 current
            // and 50 in D030 give 150.
            for (const char* column : {"DCURR", "D030", "D060", "D090", "D120", "D150", "D180", "DOver"}) {
                sum += query.FieldByName(QString::fromLatin1(column)).AsFloat();
            }
            balance = sum;
        }
    } catch (const std::exception&) {
        balance = 0;
    }
    // Slot 2 is set on every path, to 0 when no row exists or anything fails.
    aParams.SetParamValue(2, balance);
}

QString rep_RePrint::GetSignature() {
    return QStringLiteral("function RePrint : Boolean;");
}
void rep_RePrint::ExecuteFunction(rpt::TraParamList& aParams) {
    // Always answers false.
    aParams.SetParamValue(0, false);
}

// Selection criteria, one line each, the colons lined up three places after the longest criterion.

QString rep_SelectionCriteria::GetSignature() {
    return QStringLiteral("function SelectionCriteria : String;");
}
void rep_SelectionCriteria::ExecuteFunction(rpt::TraParamList& aParams) {
    QString text;
    // With no criteria list, the result is an empty text.
    if (gReportCriteria) {
        qsizetype width = 0;
        for (const auto& item : *gReportCriteria) {
            // The width is the longest trimmed criterion, measured before any line is built; an
            // empty list leaves it at 0.
            width = std::max(width, rtl::Trim(item->Criterion).size());
        }
        for (const auto& item : *gReportCriteria) {
            const QString criterion = rtl::Trim(item->Criterion);
            // Dots pad each criterion to the width plus 3. With width 6, "Branch" gets 3 dots and
            // "Date" gets 5, so both colons fall in column 10. Values are not trimmed, and every
            // line, the last too, ends in CR.
            text += criterion + QString(width + 3 - criterion.size(), QLatin1Char('.')) +
                    QStringLiteral(": ") + item->Value + QLatin1Char('\r');
        }
    }
    // Slot 0 is always set, possibly to an empty text.
    aParams.SetParamValue(0, text);
}

QString rep_SelectionCriteriaLines::GetSignature() {
    return QStringLiteral("function SelectionCriteriaLines : Integer;");
}
void rep_SelectionCriteriaLines::ExecuteFunction(rpt::TraParamList& aParams) {
    // Counts the items in gReportCriteria, which is also the number of CR-ended lines that
    // SelectionCriteria makes.
    aParams.SetParamValue(0, gReportCriteria ? int32_t(gReportCriteria->size()) : 0);
}

// Message text of the signed-in branch; nothing without both codes.

QString rep_GetMessage::GetSignature() {
    return QStringLiteral("function GetMessage(aModCode: String; aMsgCode: String): String;");
}
bool rep_GetMessage::HasParams() {
    return true;
}
void rep_GetMessage::ExecuteFunction(rpt::TraParamList& aParams) {
    // Both codes must be non-empty as given. Unlike WHName, blanks are not trimmed and nothing
    // falls back.
    const QString modCode = ArgText(aParams, 0);
    const QString msgCode = ArgText(aParams, 1);
    if (modCode.isEmpty() || msgCode.isEmpty()) {
        return;
    }
    QString text;
    try {
        db::Query& query = StoreQuery(&TgData::vQuery1);
        OpenStatement(query,
                      {QStringLiteral("SELECT MSGTEXT FROM SYSMESSAGE"),
                       QStringLiteral(" WHERE CO = ") + Q(gCO), QStringLiteral(" AND BRANCH = ") + Q(gBranch),
                       QStringLiteral(" AND MODCODE = ") + Q(modCode),
                       QStringLiteral(" AND MSGCODE = ") + Q(msgCode)});
        if (!query.Eof()) {
            text = query.FieldByName(QStringLiteral("MSGTEXT")).AsString();
        }
    } catch (const std::exception& e) {
        // Here an error becomes visible text in slot 2, "ERROR : " and then the message, instead
        // of an empty result.
        text = QStringLiteral("ERROR : ") + rtl::ErrorMessage(e);
    }
    // Once both codes were given, slot 2 always gets the text, an empty one for no row, or the
    // error line.
    aParams.SetParamValue(2, text);
}

// Branch name by company and branch code (the declaration's argument names are historical).

QString rep_GetDBBranchName::GetSignature() {
    return QStringLiteral("function GetDBBranchName(aModCode: String; aMsgCode: String): String;");
}
bool rep_GetDBBranchName::HasParams() {
    return true;
}
void rep_GetDBBranchName::ExecuteFunction(rpt::TraParamList& aParams) {
    // Empty arguments fall back to the signed-in company and branch; unlike WHName, a text of
    // spaces is kept as it is.
    QString company = ArgText(aParams, 0);
    QString branch = ArgText(aParams, 1);
    if (company.isEmpty()) {
        company = gCO;
    }
    if (branch.isEmpty()) {
        branch = gBranch;
    }
    QString name;
    try {
        db::Query& query = StoreQuery(&TgData::vQuery1);
        OpenStatement(query, {QStringLiteral("SELECT BRName FROM SYSBranch"),
                              QStringLiteral(" WHERE CO = ") + Q(company),
                              QStringLiteral(" AND Branch = ") + Q(branch)});
        if (!query.Eof()) {
            name = query.FieldByName(QStringLiteral("BRName")).AsString();
        }
    } catch (const std::exception& e) {
        // An error shows as text, as in GetMessage; a branch that is not found gives an empty
        // name.
        name = QStringLiteral("ERROR : ") + rtl::ErrorMessage(e);
    }
    aParams.SetParamValue(2, name);
}

// Tender names of the four configurable tender types.

QString rep_GetTenderType1::GetSignature() {
    return QStringLiteral("function GetTenderType1 :String;");
}
bool rep_GetTenderType1::HasParams() {
    return false;
}
void rep_GetTenderType1::ExecuteFunction(rpt::TraParamList& aParams) {
    // Each GetTenderTypeN reads BRANCH parameter 9 + N and leaves slot 0 unset when no tender
    // matches.
    SetTenderDesc(aParams, 10);
}

QString rep_GetTenderType2::GetSignature() {
    return QStringLiteral("function GetTenderType2 :String;");
}
bool rep_GetTenderType2::HasParams() {
    return false;
}
void rep_GetTenderType2::ExecuteFunction(rpt::TraParamList& aParams) {
    SetTenderDesc(aParams, 11);
}

QString rep_GetTenderType3::GetSignature() {
    return QStringLiteral("function GetTenderType3 :String;");
}
bool rep_GetTenderType3::HasParams() {
    return false;
}
void rep_GetTenderType3::ExecuteFunction(rpt::TraParamList& aParams) {
    SetTenderDesc(aParams, 12);
}

QString rep_GetTenderType4::GetSignature() {
    return QStringLiteral("function GetTenderType4 :String;");
}
bool rep_GetTenderType4::HasParams() {
    return false;
}
void rep_GetTenderType4::ExecuteFunction(rpt::TraParamList& aParams) {
    SetTenderDesc(aParams, 13);
}

QString rep_DefaultCashAccount::GetSignature() {
    return QStringLiteral("function DefaultCashAccount :String;");
}
void rep_DefaultCashAccount::ExecuteFunction(rpt::TraParamList& aParams) {
    aParams.SetParamValue(0, gDefAccount);
}

// Registration.

void RepSys_Register() {
    // Makes every call after the first do nothing.
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    using rpt::raRegisterFunction;
    // The registered names are the ones the signatures declare, so a rename must be made in both
    // places.
    raRegisterFunction<rep_GetCompanyName>(QStringLiteral("CompanyName"));
    raRegisterFunction<rep_GetCompanyNameOnly>(QStringLiteral("CompanyNameOnly"));
    raRegisterFunction<rep_GetCompanyAddress>(QStringLiteral("CompanyAddress"));
    raRegisterFunction<rep_GetCompanyAddress01>(QStringLiteral("CompanyAddress01"));
    raRegisterFunction<rep_GetCompanyAddress02>(QStringLiteral("CompanyAddress02"));
    raRegisterFunction<rep_GetCompanyAddress03>(QStringLiteral("CompanyAddress03"));
    raRegisterFunction<rep_GetCompanyAddress04>(QStringLiteral("CompanyAddress04"));
    raRegisterFunction<rep_GetCOPhone>(QStringLiteral("CompanyPhone"));
    raRegisterFunction<rep_GetCOFax>(QStringLiteral("CompanyFax"));
    raRegisterFunction<rep_GetCOEMail>(QStringLiteral("CompanyEMail"));
    raRegisterFunction<rep_GetCOVATNo>(QStringLiteral("CompanyVATNo"));
    raRegisterFunction<rep_GetCORegNo>(QStringLiteral("CompanyRegNo"));
    raRegisterFunction<rep_GetCOWebSite>(QStringLiteral("CompanyWebSite"));
    raRegisterFunction<rep_GetCOBankDetails>(QStringLiteral("CompanyBankDetails"));
    raRegisterFunction<rep_GetCOBankName>(QStringLiteral("CompanyBankName"));
    raRegisterFunction<rep_GetCOBranchName>(QStringLiteral("CompanyBankBranchName"));
    raRegisterFunction<rep_GetCOBranchCode>(QStringLiteral("CompanyBankBranchCode"));
    raRegisterFunction<rep_GetCOAccNo>(QStringLiteral("CompanyBankAccNo"));
    raRegisterFunction<rep_GetCOAccName>(QStringLiteral("CompanyBankAccName"));
    raRegisterFunction<rep_GetBranchName>(QStringLiteral("BranchName"));
    raRegisterFunction<rep_GetBranchNameOnly>(QStringLiteral("BranchNameOnly"));
    raRegisterFunction<rep_GetBranchShortName>(QStringLiteral("BranchShortName"));
    raRegisterFunction<rep_GetBranchSpecificAddress>(QStringLiteral("BranchSpecificAddress"));
    raRegisterFunction<rep_GetBranchAddress01>(QStringLiteral("BranchAddress01"));
    raRegisterFunction<rep_GetBranchAddress02>(QStringLiteral("BranchAddress02"));
    raRegisterFunction<rep_GetBranchAddress03>(QStringLiteral("BranchAddress03"));
    raRegisterFunction<rep_GetBranchAddress04>(QStringLiteral("BranchAddress04"));
    raRegisterFunction<rep_GetBranchTelephone>(QStringLiteral("BranchTelephone"));
    raRegisterFunction<rep_GetBranchFax>(QStringLiteral("BranchFax"));
    raRegisterFunction<rep_GetBranchEMail>(QStringLiteral("BranchEMail"));
    raRegisterFunction<rep_GetBranchWebSite>(QStringLiteral("BranchWebSite"));
    raRegisterFunction<rep_GetBRBankName>(QStringLiteral("BranchBankName"));
    raRegisterFunction<rep_GetBRBranchName>(QStringLiteral("BranchBankBranchName"));
    raRegisterFunction<rep_GetBRBranchCode>(QStringLiteral("BranchBankBranchCode"));
    raRegisterFunction<rep_GetBRAccNo>(QStringLiteral("BranchBankAccNo"));
    raRegisterFunction<rep_GetBRAccName>(QStringLiteral("BranchBankAccName"));
    raRegisterFunction<rep_GetBranchVATNo>(QStringLiteral("BranchVATNo"));
    raRegisterFunction<rep_GetBranchRegNo>(QStringLiteral("BranchRegNo"));
    raRegisterFunction<rep_GetWHName>(QStringLiteral("WHName"));
    raRegisterFunction<rep_GetUserName>(QStringLiteral("UserName"));
    raRegisterFunction<rep_GetVersion>(QStringLiteral("Version"));
    raRegisterFunction<rep_GetReportName>(QStringLiteral("ReportName"));
    raRegisterFunction<rep_GetSmallImage>(QStringLiteral("GetSmallImage"));
    raRegisterFunction<rep_GetLargeImage>(QStringLiteral("GetLargeImage"));
    raRegisterFunction<rep_GetAmtWords>(QStringLiteral("AmtInWords"));
    raRegisterFunction<rep_GetLblType>(QStringLiteral("GetLblType"));
    raRegisterFunction<rep_GetDebBalance>(QStringLiteral("GetDebtorBalance"));
    raRegisterFunction<rep_RePrint>(QStringLiteral("RePrint"));
    raRegisterFunction<rep_SelectionCriteria>(QStringLiteral("SelectionCriteria"));
    raRegisterFunction<rep_SelectionCriteriaLines>(QStringLiteral("SelectionCriteriaLines"));
    raRegisterFunction<rep_GetMessage>(QStringLiteral("GetMessage"));
    raRegisterFunction<rep_GetDBBranchName>(QStringLiteral("GetDBBranchName"));
    raRegisterFunction<rep_GetTenderType1>(QStringLiteral("GetTenderType1"));
    raRegisterFunction<rep_GetTenderType2>(QStringLiteral("GetTenderType2"));
    raRegisterFunction<rep_GetTenderType3>(QStringLiteral("GetTenderType3"));
    raRegisterFunction<rep_GetTenderType4>(QStringLiteral("GetTenderType4"));
    raRegisterFunction<rep_DefaultCashAccount>(QStringLiteral("DefaultCashAccount"));
}

namespace {
// Registers while the program loads, before the application object exists.
struct TRepSysLoader {
    // Registration happens as a side effect of constructing gRepSysLoader below.
    TRepSysLoader() { RepSys_Register(); }
};
// Never read; it exists only so that its constructor runs.
[[maybe_unused]] const TRepSysLoader gRepSysLoader;
} // namespace
