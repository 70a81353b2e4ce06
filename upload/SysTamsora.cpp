/*
 * Builds a Transaction Batch from the trigger rows open in gData->qryTamsora and posts it to the
 * rewards platform through oTamsoraAPI. st_TamsoraUpdates makes the five document queries.
 * st_CreateTransactionBatch sets the st_ globals from each trigger and reads that document's
 * header, details and payments. Transaction, TransactionLine and Tenders then read those open
 * queries and the globals to build one JSON object per document. The batch becomes text once, in
 * st_APIRequest. The outcome is left for the caller in st_APIResponse, st_ErrorMsg, st_LeftPending
 * and st_RefusedStatus, so the globals must be set before each read and read back only after the
 * post.
 */
#include "upload/SysTamsora.h"

#include <QStringList>
#include <QVariant>

#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysServerUtils.h"
#include "platform/os/CloseGrace.h"
#include "platform/rtl/Debug.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/JsonWriter.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Application.h"

using json = nlohmann::ordered_json;

namespace {

// Values this close to zero count as zero in every "greater than zero" test.
constexpr double kZeroTolerance = 1e-12;
// A far smaller tolerance, used only for the line discount, so a line discount of 1e-14 still
// counts as positive where kZeroTolerance would call it zero.
constexpr double kLineDiscountTolerance = 1e-16;

// Strictly greater: a value equal to the tolerance, zero or any negative value is not positive.
bool IsPositive(double x, double tolerance = kZeroTolerance) {
    return x > tolerance;
}

// Rounds to two decimals through sfg_RoundTo; R7 keeps seven, for the discount ratio in
// st_ProRata_Disc_ToLine.
double R2(double x) {
    return sfg_RoundTo(x, 2);
}
double R7(double x) {
    return sfg_RoundTo(x, 7);
}

// Two decimals with ties away from zero, as the platform's money text has it; carried as a float so the
// text form writes it as a money number.
double F2(double x) {
    return TamsoraMoneyValue(x);
}

// Quotes a value as an SQL string literal; used only for the values of the upload log row.
QString Q(const QString& s) {
    return rtl::QuotedStr(s);
}

void Log(const QString& text) {
    syss_WriteMemo(text, lmtInformation, ldOut);
}

// An object with room for its members, so that adding them moves none. Made from its kind, not from an
// empty list of members, which would first be looked at.
json Object(size_t members) {
    json object(json::value_t::object);
    object.get_ref<json::object_t&>().reserve(members);
    return object;
}

// Adds a member that the object does not hold yet, without looking for it first.
template <class T> void Put(json& object, const char* name, T&& value) {
    // No check for a name already held: a name put twice appears twice in the text, so each
    // builder puts each member once.
    object.get_ref<json::object_t&>().emplace_back(name, std::forward<T>(value));
}

std::string Utf8(const QString& s) {
    return rtl::JsonString(s);
}

// A text of blanks only counts as empty.
bool IsBlank(QStringView s) {
    return rtl::TrimmedView(s).isEmpty();
}

QString Text(const db::Query& q, const char* name) {
    return q.FieldByName(QLatin1String(name)).AsString();
}
double Float(const db::Query& q, const char* name) {
    return q.FieldByName(QLatin1String(name)).AsFloat();
}
int32_t Integer(const db::Query& q, const char* name) {
    return q.FieldByName(QLatin1String(name)).AsInteger();
}

// Compared without regard to case; every other transaction type is treated as a return, which
// negates the line amounts, quantities and VAT.
bool IsSale() {
    return rtl::SameText(st_TxTp, QStringLiteral("POSCSH")) ||
           rtl::SameText(st_TxTp, QStringLiteral("POSASL"));
}

// Only the exact return codes negate the cash tender.
bool IsExactReturnCode() {
    // Compared exactly, unlike IsSale: "poscsr" counts as a return for its lines but keeps its
    // cash tender positive.
    return st_TxTp == QLatin1String("POSCSR") || st_TxTp == QLatin1String("POSART");
}

// The text of a read, written into one string: its lines joined by CR LF as Query::SQLText joins them,
// values as rtl::QuotedStr quotes them. A read runs for every line of every document.
class Statement {
public:
    // Room for a typical read, so that appending its lines seldom grows the text.
    Statement() { fText.reserve(640); }
    Statement& Line(QLatin1StringView text) {
        // The break goes only between lines, so the text never begins with one.
        if (!fText.isEmpty()) {
            fText += rtl::kLineBreak;
        }
        fText += text;
        return *this;
    }
    // A line that ends with a value as a string literal.
    Statement& Line(QLatin1StringView text, QStringView value) {
        Line(text);
        // The value goes on the same line, right after the text, quoted by rtl::AppendQuoted.
        rtl::AppendQuoted(fText, value);
        return *this;
    }
    Statement& DocumentKey() {
        // Ties a read to the current document by five st_ globals, so st_CreateTransactionBatch
        // must set them before any st_Read call. The read must alias its main table as T0.
        return Line(QLatin1StringView(" WHERE T0.[CO] = "), st_CO)
            .Line(QLatin1StringView("   AND T0.[Sourcebranch] = "), st_Sourcebranch)
            .Line(QLatin1StringView("   AND T0.[TxTp] = "), st_TxTp)
            .Line(QLatin1StringView("   AND T0.[DocNo] = "), st_DocNo)
            .Line(QLatin1StringView("   AND T0.[Account] = "), st_Account);
    }
    Statement& PaymentKey(QStringView xVoucherType) {
        // No table alias here, and the branch column is matched to st_Sourcebranch. The pay code
        // is always VC; "J" selects the save-your-change payment and "I" the redeem check.
        return Line(QLatin1StringView(" WHERE [CO] = "), st_CO)
            .Line(QLatin1StringView("   AND [Branch] = "), st_Sourcebranch)
            .Line(QLatin1StringView("   AND [TxTp] = "), st_TxTp)
            .Line(QLatin1StringView("   AND [DocNo] = "), st_DocNo)
            .Line(QLatin1StringView("   AND [PayCode] = "), u"VC")
            .Line(QLatin1StringView("   AND [VoucherType] = "), xVoucherType);
    }
    // Returned by reference so that Reopen can move the text into the query rather than copy it.
    QString& Text() { return fText; }

private:
    QString fText;
};

// The query's options are set once, where it is made.
void Reopen(db::Query& q, Statement& statement) {
    // The query is closed before its SQL changes. A one-entry list is overwritten in place; a list
    // of any other size is replaced by a one-entry list.
    q.Close();
    if (q.SQL.size() == 1) {
        q.SQL.first() = std::move(statement.Text());
    } else {
        q.SQL = QStringList{std::move(statement.Text())};
    }
    q.Open();
}

void ReportReadError(db::Query& q, const QString& xTable, const QString& xRoutine, const std::exception& e) {
    // The bare throw rethrows the exception being handled, so this may only be called from inside
    // a catch block.
    if (dynamic_cast<const db::EDatabaseReplaced*>(&e) != nullptr) {
        q.Close();
        throw; // not this read's error: the batch is left pending (st_CreateTransactionBatch)
    }
    // Any other error is shown through sfg_ErrorDlg with its table and routine; the query is
    // closed and the caller returns false.
    sfg_ErrorDlg(QStringLiteral("002-060"),
                 QStringLiteral("SQL Error on Table: ") + xTable + QStringLiteral(" :-\r") +
                     rtl::ErrorMessage(e),
                 QStringLiteral("Uni"), xRoutine);
    q.Close();
}

const char* DiscountType(const QString& xPromotion, double xLineDiscount, double xDocDiscount,
                         const QString& xStockType) {
    // Later tests override earlier ones, so their order decides. A promoted line with a line
    // discount of 0.5 gets "D"; add a document discount of 10 and it gets "P". A stock type
    // starting with E, M or X always gives "P".
    const char* type = "R";
    if (xPromotion == QLatin1String("Y")) {
        type = "P";
    }
    if (IsPositive(xLineDiscount, kLineDiscountTolerance)) {
        type = "D";
    }
    if (IsPositive(xDocDiscount)) {
        type = "P";
    }
    // A line without a stock type is an ordinary line; it must not fail the whole batch.
    if (!xStockType.isEmpty()) {
        const QChar first = xStockType.at(0);
        if (first == QLatin1Char('E') || first == QLatin1Char('M') || first == QLatin1Char('X')) {
            type = "P";
        }
    }
    return type;
}

json Department() {
    // With no department row, or a blank code, the number is "N/A". A blank name falls back to the
    // number, so a missing row gives "N/A" for both.
    QString number = QStringLiteral("N/A");
    QString name;
    if (st_Read_STKDept(Text(*vQryDocDetails, "DeptCode"))) {
        const QString code = Text(*vQryStkDept, "DeptCode");
        if (!IsBlank(code)) {
            number = code;
        }
        name = Text(*vQryStkDept, "Description");
    }
    if (IsBlank(name)) {
        name = number;
    }
    json department = Object(2);
    Put(department, "departmentName", Utf8(name));
    Put(department, "departmentNumber", Utf8(number));
    return department;
}

json Product(json xDepartment) {
    const db::Query& line = *vQryDocDetails;
    // Falls back from Barcode to LinkCode to StockCode, each taken only when the one before is
    // blank.
    QString barcode = Text(line, "Barcode");
    if (IsBlank(barcode)) {
        barcode = Text(line, "LinkCode");
        if (IsBlank(barcode)) {
            barcode = Text(line, "StockCode");
        }
    }
    json product = Object(3);
    Put(product, "barcode", Utf8(barcode));
    Put(product, "description", Utf8(Text(line, "Description1")));
    Put(product, "department", std::move(xDepartment));
    return product;
}

json TransactionLine(bool xSale, double xDocDiscount, const QString& xUnAllocated) {
    json department = Department();
    // Sets st_Amount and st_DiscountAmount for the current line; it must run before they are put
    // below.
    if (IsPositive(xDocDiscount)) {
        st_ProRata_Disc_ToLine();
    }
    const db::Query& line = *vQryDocDetails;
    const double lineTotal = Float(line, "LineTotalIncl");
    const double lineVAT = Float(line, "LineVAT");
    const double lineDiscount = Float(line, "LineDiscount");
    const int64_t quantity = Integer(line, "Quantity");
    const int32_t vatRate = Integer(line, "VATRate");
    const QString promotion = Text(line, "Promotion");

    json item = Object(10);
    // With a document discount, the pro-rata amounts are used and are never negated for a return,
    // unlike the branch below.
    if (IsPositive(xDocDiscount)) {
        Put(item, "amount", R2(st_Amount));
        Put(item, "discountAmount", R2(st_DiscountAmount));
    } else {
        Put(item, "amount", xSale ? R2(lineTotal) : -R2(lineTotal));
        // A positive line discount is rounded with R2; zero or below goes through F2, which rounds
        // ties away from zero.
        Put(item, "discountAmount",
            IsPositive(lineDiscount, kLineDiscountTolerance) ? R2(lineDiscount) : F2(lineDiscount));
    }
    Put(item, "discountType", DiscountType(promotion, lineDiscount, xDocDiscount, Text(line, "StockType")));

    QString original;
    // Only a return that is not unallocated, and whose base document is a sale, names its
    // original; otherwise the member is an empty string, not absent.
    if (!xSale && xUnAllocated == QLatin1String("N")) {
        const QString baseType = Text(line, "BaseType");
        if (rtl::SameText(baseType, QStringLiteral("POSCSH")) ||
            rtl::SameText(baseType, QStringLiteral("POSASL"))) {
            original = Text(line, "BaseRef");
        }
    }
    Put(item, "originalTransactionId", Utf8(original));

    // Here the flag is trimmed before it is compared, while DiscountType compares it exactly.
    // Text1 is preferred to PromotionCode when it is not blank.
    if (rtl::TrimmedView(promotion) == u"Y") {
        const QString text1 = Text(line, "Text1");
        Put(item, "promotionCode", Utf8(IsBlank(text1) ? Text(line, "PromotionCode") : text1));
    }
    // The quantity is read as a 32-bit integer and widened, so negating it cannot overflow.
    Put(item, "quantity", xSale ? quantity : -quantity);
    Put(item, "vatAmount", xSale ? R2(lineVAT) : -R2(lineVAT));
    Put(item, "vatPercentage", vatRate);
    // Any positive rate is type "1"; zero or a negative rate is "0".
    Put(item, "vatType", vatRate > 0 ? "1" : "0");
    Put(item, "product", Product(std::move(department)));
    return item;
}

json Tender(double xAmount, json xChange, json xRounding, const char* xType) {
    json tender = Object(4);
    Put(tender, "amount", xAmount);
    Put(tender, "change", std::move(xChange));
    Put(tender, "rounding", std::move(xRounding));
    Put(tender, "sourceTenderType", xType);
    return tender;
}

json Tenders(bool xSale, double xTransactionAmount) {
    const db::Query& h = *vQryDocHeader;
    const double cash = R2(Float(h, "Cash"));
    const double cheques = R2(Float(h, "Cheques"));
    const double cards = R2(Float(h, "CreditCards"));
    const double vouchers = R2(Float(h, "Vouchers"));
    const double transfers = R2(Float(h, "Transfers"));
    const double wallets = R2(Float(h, "Wallets"));
    const double tender[4] = {R2(Float(h, "TenderAmount1")), R2(Float(h, "TenderAmount2")),
                              R2(Float(h, "TenderAmount3")), R2(Float(h, "TenderAmount4"))};
    // Any row from st_ReadDocPayments, a VC payment of type J, drops the voucher tender here and
    // makes Transaction call the batch "Load Funds".
    const bool hasSaveYourChange = vQryDocPayments->RecordCount() > 0;

    json tenders(json::value_t::array);
    if (IsPositive(cash)) {
        // The save-your-change amount takes the place of the header's change when it is positive.
        // The rounding is the sum of both rounded parts: 0.02 up and -0.01 down give 0.01.
        const double change = IsPositive(st_SYCValue) ? F2(st_SYCValue) : R2(Float(h, "TenderChange"));
        const double rounding = F2(R2(Float(h, "RoundingUp")) + R2(Float(h, "RoundingDown")));
        // Only the exact return codes negate cash; other non-sales send it positive.
        tenders.push_back(Tender(IsExactReturnCode() ? -cash : cash, change, rounding, "CASH"));
    }
    if (IsPositive(cards)) {
        tenders.push_back(Tender(cards, 0, 0, "CARD"));
    }
    // st_VerifyRedeem runs a read for this; a read error makes it false, so the tender is then
    // sent as VOUCHER.
    if (!hasSaveYourChange && IsPositive(vouchers)) {
        tenders.push_back(Tender(vouchers, 0, 0, st_VerifyRedeem() ? "REDEEM" : "VOUCHER"));
    }
    if (IsPositive(transfers)) {
        tenders.push_back(Tender(transfers, 0, 0, "TRANSFER"));
    }
    if (IsPositive(wallets)) {
        tenders.push_back(Tender(wallets, 0, 0, "WALLET"));
    }
    // Each positive tender amount adds its own REDEEM tender.
    for (double amount : tender) {
        if (IsPositive(amount)) {
            tenders.push_back(Tender(amount, 0, 0, "REDEEM"));
        }
    }
    // A sale with no positive tender is sent as one ACCOUNT tender. Cheques never get a tender of
    // their own but count in the sum: cash -5 and nothing else gives -5, while all zeros give the
    // transaction amount.
    if (xSale && tenders.empty()) {
        const double sum = R2(cash + cheques + cards + vouchers + transfers + wallets + tender[0] +
                              tender[1] + tender[2] + tender[3]);
        tenders.push_back(Tender(sum == 0 ? xTransactionAmount : sum, 0, 0, "ACCOUNT"));
    }
    return tenders;
}

json Transaction() {
    const db::Query& h = *vQryDocHeader;
    const double totalIncl = Float(h, "TotalIncl");
    const double totalVAT = Float(h, "TotalVAT");
    const double docDiscount = Float(h, "DocDiscount");
    // The date and time are joined with 'T' and 'Z'; every slash in either part becomes a dash.
    QString transactionDate = Text(h, "TranDate") + QLatin1Char('T') + Text(h, "TranTime") + QLatin1Char('Z');
    transactionDate.replace(QLatin1Char('/'), QLatin1Char('-'));
    // A walk-in cash customer goes without account number and name.
    if (rtl::TrimmedView(st_Account) == rtl::TrimmedView(st_DefCashAccount)) {
        st_Account.clear();
        st_Name.clear();
    }
    Log(QStringLiteral("Creating JSON Payload for Document No: ") + st_DocNo);

    const bool sale = IsSale();
    // A sale, or any document with a document discount, keeps its total positive. A return of 100
    // without a discount gives -100; with a discount of 5 it gives 100. This is also the fallback
    // amount of an ACCOUNT tender.
    const double amount = (IsPositive(docDiscount) || sale) ? R2(totalIncl) : -R2(totalIncl);
    const QString slip = Text(h, "UField3");
    const QString tillNo = Text(h, "TillNo");

    // Room for exactly the eighteen members put below, lines and tenders included.
    json t = Object(18);
    Put(t, "accountName", Utf8(st_Name));
    Put(t, "accountNumber", Utf8(st_Account));
    Put(t, "amount", amount);
    Put(t, "amountDiscount", R2(docDiscount));
    // A blank card number is sent as "0", and a blank slip as "No Content".
    Put(t, "cardholderNumber", IsBlank(st_TamsoraCardNo) ? std::string("0") : Utf8(st_TamsoraCardNo));
    Put(t, "completeSlipMessage", IsBlank(slip) ? std::string("No Content") : Utf8(slip));
    Put(t, "deviceId", Utf8(tillNo));
    Put(t, "partnerNumber", Utf8(st_TamsoraPartnerNo));
    Put(t, "eCommerce", "No");
    Put(t, "externalStoreId", "0");
    Put(t, "operatorId", Utf8(tillNo));
    Put(t, "operatorName", Utf8(Text(h, "CashierName")));
    Put(t, "sourceTransactionType", vQryDocPayments->RecordCount() > 0 ? "Load Funds" : "Reward");
    Put(t, "transactionDate", Utf8(transactionDate));
    Put(t, "transactionId", Utf8(Text(h, "DocNo")));
    Put(t, "vatAmount", R2(totalVAT));

    const QString unAllocated = Text(h, "UnAllocated");
    json lines(json::value_t::array);
    // First rewinds the details, since the query may be reopened or moved between reads. After the
    // loop it stands at its end, and Tenders uses only the header and payments.
    lines.get_ref<json::array_t&>().reserve(static_cast<size_t>(vQryDocDetails->RecordCount()));
    for (vQryDocDetails->First(); !vQryDocDetails->Eof(); vQryDocDetails->Next()) {
        lines.push_back(TransactionLine(sale, docDiscount, unAllocated));
    }
    Put(t, "transactionLines", std::move(lines));
    Put(t, "transactionTenders", Tenders(sale, amount));
    return t;
}

} // namespace

// ---- batch building ----

bool st_CreateTransactionBatch(json& xTransactionBatchArray) try {
    // One transaction per trigger, in the trigger query's order. Text1 carries the transaction
    // type and StockCode the card number, which the header's UField4 may replace when blank. A
    // failed read stops the whole batch; what was already pushed is dropped by the caller.
    db::Query& trig = gData->qryTamsora;
    for (trig.First(); !trig.Eof(); trig.Next()) {
        st_CO = Text(trig, "CO");
        st_Sourcebranch = Text(trig, "Branch");
        st_Account = Text(trig, "Account");
        st_TxTp = Text(trig, "Text1");
        st_DocNo = Text(trig, "DocNo");
        st_TamsoraCardNo = Text(trig, "StockCode");
        Log(QStringLiteral("Processing Document No: ") + st_DocNo);
        if (!st_ReadDocHeader() || !st_ReadDocDetails() || !st_ReadDocPayments()) {
            return false;
        }
        xTransactionBatchArray.push_back(Transaction());
    }
    // With no trigger rows the loop does nothing, and true is returned with the array unchanged.
    Log(QStringLiteral("Transaction Batch Payload has been created!") + st_DocNo);
    return true;
} catch (const db::EDatabaseReplaced& e) {
    // A store restored meanwhile is not the store any more: nothing read from it is sent and nothing is
    // marked, so its triggers go at the next visit, read from the store as it then is.
    st_LeftPending = true;
    // Setting st_LeftPending keeps st_TamsoraUpdates from writing its own failure message over
    // this reason.
    st_LeftPendingReason = rtl::ErrorMessage(e);
    return false;
}

bool st_ReadDocHeader() {
    // The till master is a LEFT join, so a header whose till has no row is still read, with an
    // empty cashier name. No row, or any error but a replaced database, fails quietly, without the
    // dialog the other reads show.
    db::Query& q = *vQryDocHeader;
    try {
        Statement statement;
        statement.Line(QLatin1StringView("SELECT T0.*, T1.[Name] AS CashierName"))
            .Line(QLatin1StringView("  FROM DOCHeader T0 WITH (NOLOCK)"))
            .Line(QLatin1StringView("  LEFT OUTER JOIN POSTillMaster T1 WITH (NOLOCK)"))
            .Line(QLatin1StringView("    ON T1.[CO] = T0.[CO]"))
            .Line(QLatin1StringView("   AND T1.[Branch] = T0.[SourceBranch]"))
            .Line(QLatin1StringView("   AND T1.[TillNo] = T0.[TillNo]"))
            .DocumentKey();
        Reopen(q, statement);
        if (q.Eof()) {
            q.Close();
            return false;
        }
        if (IsBlank(st_TamsoraCardNo)) {
            // Taken only when the trigger gave no card number: UField4 stripped through
            // sfg_StripCode with "-" and "Y".
            st_TamsoraCardNo = sfg_StripCode(Text(q, "UField4"), QStringLiteral("-"), QStringLiteral("Y"));
        }
        st_Name = Text(q, "Name");
        return true;
    } catch (const db::EDatabaseReplaced&) {
        q.Close();
        throw; // the batch is left pending
    } catch (const std::exception&) {
        // A header that cannot be read fails the batch quietly.
        q.Close();
        return false;
    }
}

bool st_ReadDocDetails() {
    // The INNER join on stock and link code leaves out any line without a matching stock row. A
    // document left with none fails the whole batch.
    db::Query& q = *vQryDocDetails;
    try {
        Statement statement;
        statement.Line(QLatin1StringView("SELECT T0.*, T1.[Barcode], T1.[Description1], T1.[DeptCode],"))
            .Line(QLatin1StringView(" T1.[StockType]"))
            .Line(QLatin1StringView("  FROM DOCDetails T0 WITH (NOLOCK)"))
            .Line(QLatin1StringView(" INNER JOIN STKMaster T1 WITH (NOLOCK)"))
            .Line(QLatin1StringView("    ON T1.[CO] = T0.[CO]"))
            .Line(QLatin1StringView("   AND T1.[Branch] = T0.[Sourcebranch]"))
            .Line(QLatin1StringView("   AND T1.[StockCode] = T0.[StockCode]"))
            .Line(QLatin1StringView("   AND T1.[LinkCode] = T0.[LinkCode]"))
            .DocumentKey();
        Reopen(q, statement);
        if (q.Eof()) {
            q.Close();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        ReportReadError(q, QStringLiteral("DOCDetails"), QStringLiteral("st_ReadDocDetails"), e);
        return false;
    }
}

bool st_ReadDocPayments() {
    // No row is not a failure: st_SYCValue is then 0; otherwise it is the first row's Amount.
    db::Query& q = *vQryDocPayments;
    try {
        Statement statement;
        statement.Line(QLatin1StringView("SELECT * FROM DOCPayments WITH (NOLOCK)")).PaymentKey(u"J");
        Reopen(q, statement);
        st_SYCValue = q.Eof() ? 0 : Float(q, "Amount");
        return true;
    } catch (const std::exception& e) {
        ReportReadError(q, QStringLiteral("DOCPayments"), QStringLiteral("st_ReadDocPayments"), e);
        return false;
    }
}

bool st_VerifyRedeem() {
    db::Query& q = *vQryRedeem;
    try {
        Statement statement;
        statement.Line(QLatin1StringView("SELECT [RecID] FROM DOCPayments WITH (NOLOCK)")).PaymentKey(u"I");
        Reopen(q, statement);
        // The answer is taken before closing, since only whether a row exists matters; the query
        // is reopened at each call.
        const bool found = !q.Eof();
        q.Close();
        return found;
    } catch (const std::exception& e) {
        ReportReadError(q, QStringLiteral("DOCPayments"), QStringLiteral("st_VerifyRedeem"), e);
        return false;
    }
}

bool st_Read_STKDept(const QString& xDeptCode) {
    // Keyed by company and department code only. The query is left open so that Department can
    // read its row.
    db::Query& q = *vQryStkDept;
    try {
        Statement statement;
        statement.Line(QLatin1StringView("SELECT [DeptCode], [Description] FROM STKDept WITH (NOLOCK)"))
            .Line(QLatin1StringView(" WHERE [CO] = "), st_CO)
            .Line(QLatin1StringView("   AND [DeptCode] = "), xDeptCode);
        Reopen(q, statement);
        return !q.Eof();
    } catch (const std::exception& e) {
        ReportReadError(q, QStringLiteral("STKDept"), QStringLiteral("st_Read_STKDept"), e);
        return false;
    }
}

// Spreads the document discount over the current line. Total 90 and discount 10 give 100 before
// discount, a ratio of 0.1; a line of 45 then takes 4.5, leaving st_Amount 40.5 and
// st_DiscountAmount 4.5.
void st_ProRata_Disc_ToLine() {
    st_Amount = 0;
    st_DiscountAmount = 0;
    const double total = Float(*vQryDocHeader, "TotalIncl");
    const double discount = Float(*vQryDocHeader, "DocDiscount");
    if (discount == 0) {
        return;
    }
    const double before = total + discount;
    // Nothing to spread over: the line keeps its own amounts rather than failing the whole batch.
    const double wDiscPerc = before == 0 ? 0 : R7(discount / before);
    const double line = Float(*vQryDocDetails, "LineTotalIncl");
    const double share = R2(line * wDiscPerc);
    const double newLineTotal = line - share;
    st_Amount = newLineTotal;
    st_DiscountAmount = R2(line - newLineTotal);
}

// ---- upload ----

void st_InitVars() {
    // Clears the connection settings as well as the per-document values, and resets the outcome
    // fields read after a batch.
    for (QString* s : {&st_BaseURL, &st_Username, &st_Password, &st_PlatformType, &st_CO, &st_Sourcebranch,
                       &st_TxTp, &st_DocNo, &st_Account, &st_DefCashAccount, &st_Name, &st_TamsoraCardNo,
                       &st_TamsoraPartnerNo, &st_ErrorMsg, &st_APIRequest, &st_APIResponse}) {
        s->clear();
    }
    st_SYCValue = 0;
    st_LeftPending = false;
    st_LeftPendingReason.clear();
    st_RefusedStatus = 0;
    st_AnswerOwedNote.clear();
}

bool st_InitObject() {
    // An error of the creation itself is the caller's.
    oTamsoraAPI = std::make_unique<TTamsoraAPI>();
    try {
        oTamsoraAPI->SetBaseURL(st_BaseURL);
        oTamsoraAPI->SetUsername(st_Username);
        oTamsoraAPI->SetPassword(st_Password);
        oTamsoraAPI->SetPlatformType(st_PlatformType);
        // The window keeps handling its messages while the platform answers, so that a close is seen during
        // the request; once the program is closing, the answer gets the batch's grace and is then given up.
        oTamsoraAPI->SetWaitHook([] {
            ui::Application::ProcessMessages();
            return os::CloseGrace::MayGoOn();
        });
        return true;
    } catch (const std::exception& e) {
        // A setter that fails frees the client, so oTamsoraAPI is empty again and the reason is in
        // st_ErrorMsg.
        st_FreeObject();
        st_ErrorMsg = QStringLiteral("[st_InitObject] Unable To Create the Tamzora Object. Reason: \r") +
                      rtl::ErrorMessage(e);
        return false;
    }
}

void st_CreateQuery(db::Connection& xDatabase) {
    auto make = [&xDatabase](const char* name) {
        // Each query is bound to the given connection and named after the global that holds it.
        auto q = std::make_unique<db::Query>(&xDatabase);
        q->Name = QLatin1String(name);
        return q;
    };
    vQryDocHeader = make("vQryDocHeader");
    vQryDocDetails = make("vQryDocDetails");
    vQryDocPayments = make("vQryDocPayments");
    vQryRedeem = make("vQryRedeem");
    vQryStkDept = make("vQryStkDept");
}

void st_CloseQuery() {
    // After this, every document query pointer is empty until st_CreateQuery runs again.
    vQryDocHeader.reset();
    vQryDocDetails.reset();
    vQryDocPayments.reset();
    vQryRedeem.reset();
    vQryStkDept.reset();
}

void st_FreeObject() {
    oTamsoraAPI.reset();
}

bool st_WriteTamsoraLogs(const QString& xRequestBody, const QString& xResponse, const QString& xErrorMsg,
                         const QString& xEndpoint) {
    // Company, branch and date are cut to ten characters before quoting; the other values go
    // whole.
    const QStringList values{Q(st_CO.left(10)),
                             Q(st_Sourcebranch.left(10)),
                             Q(sfg_Date(0).left(10)),
                             Q(st_DocNo),
                             Q(st_TxTp),
                             Q(xRequestBody),
                             Q(xResponse),
                             Q(xErrorMsg),
                             Q(xEndpoint),
                             Q(st_BaseURL),
                             Q(st_Username),
                             Q(QString()), // the password is never stored
                             Q(st_PlatformType),
                             Q(st_TamsoraCardNo)};
    const QString statement =
        QStringLiteral("INSERT INTO SysTamsoraLogs ( ") +
        QStringLiteral(
            "[CO], [Branch], [LogDate], [DocNo], [TxTp], [APIRequestbody], [APIResponse], [APIErrorMsg], ") +
        QStringLiteral("[APIEndpoint], [BaseURL], [XUsername], [XPassword], [XPlatformType], [CardNo]") +
        QStringLiteral(" ) VALUES ( ") + values.join(QLatin1Char(',')) + QLatin1Char(')');
    sfg_AddSQL(statement, QStringLiteral("NEW"));
    // The row is queued with sfg_AddSQL and then executed; the result says whether it was written,
    // and st_TamsoraUpdates does not look at it.
    return gData->vta_ExecSQL(1);
}

bool st_TamsoraUpdates() {
    // The queries are made on gData->Vantora first. The guard below frees the client and the
    // queries on every return and on any exception.
    st_CreateQuery(gData->Vantora);
    // The batch's client and queries go with its end, on every path.
    const rtl::ScopeExit release([] {
        st_FreeObject();
        st_CloseQuery();
    });
    Log(QStringLiteral("Fetching Documents for Transaction Batch"));
    try {
        {
            // The JSON documents live only in this block, so they are gone before the post and
            // only the text remains.
            json transactions = json::array();
            json batch = json::object();
            if (!st_CreateTransactionBatch(transactions)) {
                // A batch left pending keeps its reason and gets no failure message.
                if (!st_LeftPending) {
                    st_ErrorMsg = QStringLiteral("Unable to Create Tamsora Transaction Batch Payload!");
                }
                return false;
            }
            batch["transactions"] = std::move(transactions);
            // Written once: the post and the upload log send this text. The document is not needed
            // after it.
            st_APIRequest = TamsoraJSONText(batch);
        }

        if (!st_InitObject()) {
            return false;
        }
        // A closing program starts no request; a request it gave up on was neither accepted nor refused.
        // Either way the triggers stay pending and go again at the next start.
        if (ui::Application::Terminated()) {
            st_LeftPending = true;
            return false;
        }
        Log(QStringLiteral("Committing JSON Payload to Tamsora Platform: ") + st_BaseURL);
        // The closing grace with its note holds for the whole post and ends when this block is
        // left.
        const os::CloseGrace owed(st_ClosingGraceMs, st_AnswerOwedNote);
        const bool posted = oTamsoraAPI->TransactionBatchText(st_APIRequest);
        // The response is kept whether the batch was accepted or refused.
        st_APIResponse = oTamsoraAPI->LastResponse();
        if (posted) {
            Log(QStringLiteral("Successfully Committed JSON Payload to: ") + st_BaseURL);
            return true;
        }
        // A request given up on writes no log row and no error message: the batch is only left
        // pending, with the note sent to debug output.
        if (oTamsoraAPI->Abandoned()) {
            if (!st_AnswerOwedNote.isEmpty()) {
                rtl::OutputDebugString(st_AnswerOwedNote);
            }
            st_LeftPending = true;
            return false;
        }
        // A refusal keeps the platform's status for the caller and writes one log row with the
        // request, response, error and endpoint.
        const QString errorText = oTamsoraAPI->LastErrorMessage();
        st_RefusedStatus = oTamsoraAPI->RefusedStatus();
        st_WriteTamsoraLogs(st_APIRequest, oTamsoraAPI->LastResponse(), errorText,
                            QStringLiteral("Transaction Batch"));
        st_ErrorMsg =
            QStringLiteral("[st_TamsoraUpdates] Failed To Send Transaction Batch! Reason: ") + errorText;
        return false;
    } catch (const std::exception& e) {
        st_ErrorMsg = QStringLiteral("[st_TamsoraUpdates] Error has occured doing tamsora updates: ") +
                      rtl::ErrorMessage(e);
    } catch (...) {
        st_ErrorMsg =
            QStringLiteral("[st_TamsoraUpdates] Error has occured doing tamsora updates: Unknown error");
    }
    return false;
}
