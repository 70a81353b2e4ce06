/*
 * Tests the building of transaction batches from stored point-of-sale documents. Each test stores
 * documents through the fixture's AddDocument, then turns them into an ordered JSON array with
 * Build or BuildOne and compares its text or members with expected values. The cases cover
 * tenders, how a document discount is spread over lines, rounding, line and department members,
 * negation on returns, string escaping, and how read errors either end a build or show an error
 * dialog that the responder records. Tests that loop over cases close qryTamsora and empty the
 * tables first, so each case sees only its own rows.
 */
#include "tests/upload/SysTamsoraFixture.h"

#include "platform/rtl/Exceptions.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <optional>

using nlohmann::ordered_json;
using tamsoratest::DocRows;
using tamsoratest::LineRow;
using tamsoratest::PaymentRow;
using tamsoratest::Text;

namespace {

// The lines of the text that a query runs.
QStringList Lines(const db::Query& q) {
    // The query text joins its lines with CR LF, so splitting on "\r\n" lets a test compare the
    // statement line by line.
    return q.SQLText().split(QStringLiteral("\r\n"));
}

// The fixture's store, plus helpers to find a line by its description, to give every line of a
// document its own name, and to take the one dialog a case expects.
class TamsoraBatch : public tamsoratest::TamsoraStore {
protected:
    // The line of a transaction whose product has the given description.
    static ordered_json LineOf(const ordered_json& t, const std::string& description) {
        // Returns the first line whose product description matches. A miss is recorded as a
        // non-fatal failure and yields an empty object, so the test goes on and reports its
        // remaining checks.
        for (const auto& line : t["transactionLines"]) {
            if (line["product"]["description"] == description) {
                return line;
            }
        }
        ADD_FAILURE() << "no line " << description;
        return ordered_json::object();
    }

    // A document with one line per case, each line told apart by its description.
    static DocRows LinesDoc(std::vector<LineRow> lines) {
        // Lines are numbered from 1. Stock codes become S1, S2, … and any line still carrying the
        // default description "Bread" becomes line1, line2, …; three default LineRows thus give
        // line1, line2 and line3.
        int n = 0;
        for (LineRow& l : lines) {
            ++n;
            l.stockCode = QStringLiteral("S%1").arg(n);
            if (l.description == QLatin1String("Bread")) {
                l.description = QStringLiteral("line%1").arg(n);
            }
        }
        DocRows d;
        d.lines = std::move(lines);
        return d;
    }

    // Expects exactly one recorded dialog. It returns null when there is none, so callers must
    // ASSERT_NE before dereferencing; with several it fails the expectation but still returns the
    // first.
    const ui::ResponderRecord* OnlyDialog() const {
        EXPECT_EQ(responder.records.size(), 1u);
        return responder.records.empty() ? nullptr : &responder.records[0];
    }
};

TEST_F(TamsoraBatch, CashSaleTransactionText) {
    // A default document compared as whole text, so member order counts as well: ordered_json
    // keeps members in the order the builder inserts them.
    const ordered_json t = BuildOne(DocRows{});
    EXPECT_EQ(
        Text(t),
        R"({"accountName":"Jane Doe","accountNumber":"ACC1","amount":10.0,"amountDiscount":0.0,)"
        R"("cardholderNumber":"0","completeSlipMessage":"Thank you","deviceId":"T1","partnerNumber":"P-77",)"
        R"("eCommerce":"No","externalStoreId":"0","operatorId":"T1","operatorName":"Till One",)"
        R"("sourceTransactionType":"Reward","transactionDate":"2024-05-31T14:05:09Z","transactionId":"INV1",)"
        R"("vatAmount":1.3,"transactionLines":[{"amount":10.0,"discountAmount":0.0,"discountType":"R",)"
        R"("originalTransactionId":"","quantity":1,"vatAmount":1.3,"vatPercentage":15,"vatType":"1",)"
        R"("product":{"barcode":"6001001","description":"Bread","department":{"departmentName":"Bakery",)"
        R"("departmentNumber":"D1"}}}],"transactionTenders":[{"amount":10.0,"change":0.0,"rounding":0.0,)"
        R"("sourceTenderType":"CASH"}]})");
    // Building an ordinary document shows no dialog.
    EXPECT_TRUE(responder.records.empty());
    // The trigger query is left past its last row, the keys are those of the last document.
    EXPECT_TRUE(gData->qryTamsora.Eof());
    EXPECT_EQ(st_DocNo, QStringLiteral("INV1"));
}

TEST_F(TamsoraBatch, Tenders) {
    // sourceType defaults to "Reward"; only the save-your-change case expects "Load Funds".
    struct Case {
        const char* name;
        QString txTp;
        QMap<QString, QVariant> header;
        std::vector<PaymentRow> payments;
        std::string tenders;
        std::string sourceType = "Reward";
    };
    // Worked cases. Change 4.504 is sent as 4.5, and RoundingUp 0.02 plus RoundingDown 0.011 gives
    // 0.031, sent as 0.03. Cash writes its change and rounding as float zeros, other tenders as
    // integer zeros. Cheques alone, or cash of 0.004, become a single ACCOUNT tender. A lower-case
    // "poscsr" is not taken as a return. POSART with only a cheque sends no tender at all.
    const std::vector<Case> cases = {
        {"cash",
         "POSCSH",
         {{"TotalIncl", 100.0}, {"Cash", 100.0}},
         {},
         R"([{"amount":100.0,"change":0.0,"rounding":0.0,"sourceTenderType":"CASH"}])"},
        {"card",
         "POSCSH",
         {{"Cash", 0.0}, {"CreditCards", 25.5}},
         {},
         R"([{"amount":25.5,"change":0,"rounding":0,"sourceTenderType":"CARD"}])"},
        {"change and rounding",
         "POSASL",
         {{"Cash", 100.0}, {"TenderChange", 4.504}, {"RoundingUp", 0.02}, {"RoundingDown", 0.011}},
         {},
         R"([{"amount":100.0,"change":4.5,"rounding":0.03,"sourceTenderType":"CASH"}])"},
        {"every tender in its order",
         "POSCSH",
         {{"Cash", 1.0},
          {"CreditCards", 2.0},
          {"Vouchers", 3.0},
          {"Transfers", 4.0},
          {"Wallets", 5.0},
          {"TenderAmount1", 6.0},
          {"TenderAmount2", 7.0},
          {"TenderAmount3", 8.0},
          {"TenderAmount4", 9.0},
          {"Cheques", 10.0}},
         {},
         R"([{"amount":1.0,"change":0.0,"rounding":0.0,"sourceTenderType":"CASH"},)"
         R"({"amount":2.0,"change":0,"rounding":0,"sourceTenderType":"CARD"},)"
         R"({"amount":3.0,"change":0,"rounding":0,"sourceTenderType":"VOUCHER"},)"
         R"({"amount":4.0,"change":0,"rounding":0,"sourceTenderType":"TRANSFER"},)"
         R"({"amount":5.0,"change":0,"rounding":0,"sourceTenderType":"WALLET"},)"
         R"({"amount":6.0,"change":0,"rounding":0,"sourceTenderType":"REDEEM"},)"
         R"({"amount":7.0,"change":0,"rounding":0,"sourceTenderType":"REDEEM"},)"
         R"({"amount":8.0,"change":0,"rounding":0,"sourceTenderType":"REDEEM"},)"
         R"({"amount":9.0,"change":0,"rounding":0,"sourceTenderType":"REDEEM"}])"},
        {"voucher with a redeem row",
         "POSCSH",
         {{"Cash", 0.0}, {"Vouchers", 20.0}},
         {{"I", 20.0}},
         R"([{"amount":20.0,"change":0,"rounding":0,"sourceTenderType":"REDEEM"}])"},
        {"save-your-change hides the voucher",
         "POSCSH",
         {{"Cash", 30.0}, {"Vouchers", 20.0}, {"TenderChange", 5.0}},
         {{"J", 3.5}, {"I", 20.0}},
         R"([{"amount":30.0,"change":3.5,"rounding":0.0,"sourceTenderType":"CASH"}])",
         "Load Funds"},
        {"sale without tender",
         "POSCSH",
         {{"TotalIncl", 42.5}, {"Cash", 0.004}},
         {},
         R"([{"amount":42.5,"change":0,"rounding":0,"sourceTenderType":"ACCOUNT"}])"},
        {"sale paid by cheque",
         "POSCSH",
         {{"TotalIncl", 42.5}, {"Cash", 0.0}, {"Cheques", 30.0}},
         {},
         R"([{"amount":30.0,"change":0,"rounding":0,"sourceTenderType":"ACCOUNT"}])"},
        {"negative cash counts in the account sum",
         "POSCSH",
         {{"Cash", -5.0}},
         {},
         R"([{"amount":-5.0,"change":0,"rounding":0,"sourceTenderType":"ACCOUNT"}])"},
        {"return",
         "POSCSR",
         {{"TotalIncl", 55.0}, {"Cash", 50.0}, {"CreditCards", 5.0}},
         {},
         R"([{"amount":-50.0,"change":0.0,"rounding":0.0,"sourceTenderType":"CASH"},)"
         R"({"amount":5.0,"change":0,"rounding":0,"sourceTenderType":"CARD"}])"},
        {"return in lower case keeps the cash positive",
         "poscsr",
         {{"Cash", 50.0}},
         {},
         R"([{"amount":50.0,"change":0.0,"rounding":0.0,"sourceTenderType":"CASH"}])"},
        {"return without tender", "POSART", {{"Cash", 0.0}, {"Cheques", 10.0}}, {}, "[]"},
    };
    // A batch holds at most 10 documents.
    for (size_t from = 0; from < cases.size(); from += 10) {
        // Each group of up to ten documents starts from a closed trigger query and empty tables.
        // With twelve cases the groups are cases 0–9 and 10–11.
        gData->qryTamsora.Close();
        Exec(QStringLiteral("DELETE FROM SvrVIPTrig; DELETE FROM DOCHeader; DELETE FROM DOCDetails;"
                            "DELETE FROM DOCPayments;"));
        // to is capped at the case count, so the last group is short: for twelve cases the second
        // pass runs i = 10 and 11.
        const size_t to = std::min(cases.size(), from + 10);
        for (size_t i = from; i < to; ++i) {
            DocRows d;
            d.docNo = QStringLiteral("T%1").arg(i);
            d.txTp = cases[i].txTp;
            d.header = cases[i].header;
            d.payments = cases[i].payments;
            AddDocument(d);
        }
        const ordered_json batch = Build();
        // Index i - from maps a case to its transaction, which relies on the batch keeping the
        // order in which the documents were stored.
        ASSERT_EQ(batch.size(), to - from);
        for (size_t i = from; i < to; ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(Text(batch[i - from]["transactionTenders"]), cases[i].tenders);
            EXPECT_EQ(batch[i - from]["sourceTransactionType"], cases[i].sourceType);
        }
    }
}

// On a return the header amount and line amount, line VAT and quantity are negated, while the
// header VAT stays 6.52. amountDiscount is 0 because there is no document discount, and the line's
// own discount of 2 makes its type "D".
TEST_F(TamsoraBatch, ReturnWithoutDocumentDiscountIsNegated) {
    DocRows d;
    d.txTp = QStringLiteral("POSCSR");
    d.header = {{"TotalIncl", 50.0}, {"TotalVAT", 6.52}, {"Cash", 50.0}};
    d.lines = {LineRow{.total = 50.0, .vat = 6.52, .discount = 2.0, .quantity = 2}};
    const ordered_json t = BuildOne(d);
    EXPECT_EQ(Text(t["amount"]), "-50.0");
    EXPECT_EQ(Text(t["amountDiscount"]), "0.0");
    EXPECT_EQ(Text(t["vatAmount"]), "6.52");
    EXPECT_EQ(
        Text(t["transactionLines"]),
        R"([{"amount":-50.0,"discountAmount":2.0,"discountType":"D","originalTransactionId":"",)"
        R"("quantity":-2,"vatAmount":-6.52,"vatPercentage":15,"vatType":"1","product":{"barcode":"6001001",)"
        R"("description":"Bread","department":{"departmentName":"Bakery","departmentNumber":"D1"}}}])");
}

// The document discount is spread over the lines; the example total 200 with discount 15 gives 0.0697674.
TEST_F(TamsoraBatch, DocumentDiscountSpreadPerLine) {
    // Traced for line a: the ratio is 15 / (200 + 15) = 0.0697674. 99.99 × 0.0697674 = 6.976, sent
    // as 6.98, leaving 93.01. Line b: 100.01 gives 6.98 and 93.03. Line c: 0.01 gives 0.0 and
    // 0.01. Header amounts stay positive for both types; only line VAT, quantity and the tender
    // change sign on the return.
    for (const char* type : {"POSCSH", "POSCSR"}) {
        SCOPED_TRACE(type);
        gData->qryTamsora.Close();
        Exec(QStringLiteral("DELETE FROM SvrVIPTrig; DELETE FROM DOCHeader; DELETE FROM DOCDetails;"));
        DocRows d;
        d.txTp = QString::fromLatin1(type);
        d.header = {{"TotalIncl", 200.0}, {"DocDiscount", 15.0}, {"TotalVAT", 26.09}, {"Cash", 200.0}};
        d.lines = {
            LineRow{.stockCode = "S1", .total = 99.99, .vat = 13.04, .discount = 1.0, .description = "a"},
            LineRow{.stockCode = "S2", .total = 100.01, .vat = 13.05, .quantity = 3, .description = "b"},
            LineRow{.stockCode = "S3", .total = 0.01, .vat = 0.0, .description = "c"}};
        const ordered_json t = BuildOne(d);
        const bool ret = d.txTp == QLatin1String("POSCSR");
        EXPECT_EQ(Text(t["amount"]), "200.0");
        EXPECT_EQ(Text(t["amountDiscount"]), "15.0");
        EXPECT_EQ(Text(t["vatAmount"]), "26.09");

        const ordered_json a = LineOf(t, "a");
        EXPECT_EQ(Text(a["amount"]), "93.01");
        EXPECT_EQ(Text(a["discountAmount"]), "6.98"); // the line's own discount is not sent
        EXPECT_EQ(a["discountType"], "P");
        EXPECT_EQ(Text(a["vatAmount"]), ret ? "-13.04" : "13.04");
        EXPECT_EQ(Text(a["quantity"]), ret ? "-1" : "1");
        const ordered_json b = LineOf(t, "b");
        EXPECT_EQ(Text(b["amount"]), "93.03");
        EXPECT_EQ(Text(b["discountAmount"]), "6.98");
        EXPECT_EQ(Text(b["quantity"]), ret ? "-3" : "3");
        const ordered_json c = LineOf(t, "c");
        EXPECT_EQ(Text(c["amount"]), "0.01");
        EXPECT_EQ(Text(c["discountAmount"]), "0.0");
        EXPECT_EQ(Text(t["transactionTenders"][0]["amount"]), ret ? "-200.0" : "200.0");
    }
}

// Line1's 1e-15 lies above 1e-16, so it is a "D" discount that rounds to 0.0. Line2's 1e-17 leaves
// type "R". The document discount of 1e-13 is treated as none, so no line is spread and line1
// keeps -10.0.
TEST_F(TamsoraBatch, ZeroToleranceOfTheDiscountTests) {
    // A document discount within 1e-12 of zero is none; a line discount counts from above 1e-16.
    DocRows d;
    d.txTp = QStringLiteral("POSCSR");
    d.header = {{"TotalIncl", 10.0}, {"DocDiscount", 1e-13}, {"Cash", 10.0}};
    d.lines = LinesDoc({LineRow{.discount = 1e-15}, LineRow{.discount = 1e-17}, LineRow{.discount = -1.125},
                        LineRow{.discount = -0.0}})
                  .lines;
    const ordered_json t = BuildOne(d);
    EXPECT_EQ(Text(t["amount"]), "-10.0");
    EXPECT_EQ(LineOf(t, "line1")["discountType"], "D");
    EXPECT_EQ(Text(LineOf(t, "line1")["discountAmount"]), "0.0");
    EXPECT_EQ(Text(LineOf(t, "line1")["amount"]), "-10.0");
    EXPECT_EQ(LineOf(t, "line2")["discountType"], "R");
    EXPECT_EQ(Text(LineOf(t, "line2")["discountAmount"]), "0.0");
    // Not above zero: two decimals with ties away from zero, where rounding to even would give -1.12.
    EXPECT_EQ(Text(LineOf(t, "line3")["discountAmount"]), "-1.13");
    EXPECT_TRUE(LineOf(t, "line3")["discountAmount"].is_number_float());
    // A negative-zero discount is expected as "0.0", not "-0.0".
    EXPECT_EQ(Text(LineOf(t, "line4")["discountAmount"]), "0.0");
}

// Case fields, in order: name, document, default cash account, expected accountName,
// accountNumber, cardholderNumber, completeSlipMessage, and operatorName, which defaults to the
// fixture's till name.
TEST_F(TamsoraBatch, TransactionMembersFromTriggerAndHeader) {
    struct Case {
        const char* name;
        DocRows doc;
        QString defCash;
        std::string accountName, accountNumber, card, slip, operatorName = "Till One";
    };
    // Builds a default DocRows and lets the given lambda change it, so each case names only what
    // differs.
    const auto doc = [](auto change) {
        DocRows d;
        change(d);
        return d;
    };
    // An account equal to the default cash account after trimming blanks both account members. A
    // card number comes from the part of UField4 before its dash, trimmed, unless the trigger's
    // own number is non-blank, which is sent untrimmed. A blank card number becomes "0". A blank
    // slip becomes "No Content". A till with no POSTillMaster row gives an empty operator name.
    const std::vector<Case> cases = {
        {"default cash account after trimming", doc([](DocRows& d) { d.account = " CASH "; }), "CASH", "", "",
         "0", "Thank you"},
        {"two empty accounts are equal", doc([](DocRows& d) { d.account = ""; }), "", "", "", "0",
         "Thank you"},
        {"the default account compares case-sensitively", doc([](DocRows& d) { d.account = "cash"; }), "CASH",
         "Jane Doe", "cash", "0", "Thank you"},
        {"card number from UField4", doc([](DocRows& d) { d.uField4 = " 4000123 - Jane Doe"; }), "CASH",
         "Jane Doe", "ACC1", "4000123", "Thank you"},
        {"UField4 without a dash", doc([](DocRows& d) { d.uField4 = "555"; }), "CASH", "Jane Doe", "ACC1",
         "555", "Thank you"},
        {"trigger card number wins, untrimmed", doc([](DocRows& d) {
             d.cardNo = " 999 ";
             d.uField4 = "4000123 - Jane";
         }),
         "CASH", "Jane Doe", "ACC1", " 999 ", "Thank you"},
        {"blank card and UField4", doc([](DocRows& d) { d.cardNo = "  "; }), "CASH", "Jane Doe", "ACC1", "0",
         "Thank you"},
        {"blank slip", doc([](DocRows& d) { d.uField3 = " \t "; }), "CASH", "Jane Doe", "ACC1", "0",
         "No Content"},
        {"slip untrimmed", doc([](DocRows& d) { d.uField3 = " Hi "; }), "CASH", "Jane Doe", "ACC1", "0",
         " Hi "},
        {"till without a row", doc([](DocRows& d) { d.tillNo = "T9"; }), "CASH", "Jane Doe", "ACC1", "0",
         "Thank you", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gData->qryTamsora.Close();
        Exec(QStringLiteral("DELETE FROM SvrVIPTrig; DELETE FROM DOCHeader; DELETE FROM DOCDetails;"));
        // Set before each build, since the account test reads it.
        st_DefCashAccount = c.defCash;
        const ordered_json t = BuildOne(c.doc);
        EXPECT_EQ(t["accountName"], c.accountName);
        EXPECT_EQ(t["accountNumber"], c.accountNumber);
        EXPECT_EQ(t["cardholderNumber"], c.card);
        EXPECT_EQ(t["completeSlipMessage"], c.slip);
        EXPECT_EQ(t["operatorName"], c.operatorName);
        // Both members carry the document's till number.
        EXPECT_EQ(t["deviceId"], c.doc.tillNo.toStdString());
        EXPECT_EQ(t["operatorId"], c.doc.tillNo.toStdString());
    }
}

TEST_F(TamsoraBatch, LineMembers) {
    // Extra departments: D2 with a blank description, one with a blank code, and D3 under company
    // 02, which the lookup must not match for company 01.
    Exec(
        tamsoratest::Insert("STKDept", {{"CO", "01"}, {"DeptCode", "D2"}, {"Description", "  "}}) +
        tamsoratest::Insert("STKDept", {{"CO", "01"}, {"DeptCode", " "}, {"Description", "Blank code"}}) +
        tamsoratest::Insert("STKDept", {{"CO", "02"}, {"DeptCode", "D3"}, {"Description", "Other company"}}));
    struct Case {
        const char* name;
        LineRow line;
        std::string barcode, deptName, deptNumber, discountType;
        // An empty optional means the line must have no promotionCode member at all.
        std::optional<std::string> promotionCode = {};
    };
    // Outcomes by case. A blank barcode falls back to the link code and then to the stock code. A
    // missing or foreign department sends N/A for both members. A blank department name sends its
    // number. Only an exact "Y" promotion gives type "P", yet "Y " still sends the code. A line
    // discount beats a promotion. Stock types starting with upper-case E, M or X give "P" even
    // when the line has a discount.
    const std::vector<Case> cases = {
        {"barcode falls back to the link code", LineRow{.linkCode = "L7", .barcode = " "}, "L7", "Bakery",
         "D1", "R"},
        {"and then to the stock code", LineRow{.linkCode = " ", .barcode = ""}, "SX", "Bakery", "D1", "R"},
        {"department without a row", LineRow{.deptCode = "D404"}, "6001001", "N/A", "N/A", "R"},
        {"department of another company", LineRow{.deptCode = "D3"}, "6001001", "N/A", "N/A", "R"},
        {"blank department name takes the number", LineRow{.deptCode = "D2"}, "6001001", "D2", "D2", "R"},
        {"blank department code", LineRow{.deptCode = " "}, "6001001", "Blank code", "N/A", "R"},
        {"promotion", LineRow{.promotion = "Y", .promotionCode = "PC1", .text1 = "PROMO"}, "6001001",
         "Bakery", "D1", "P", "PROMO"},
        {"promotion code when the text is blank",
         LineRow{.promotion = "Y", .promotionCode = "PC1", .text1 = " "}, "6001001", "Bakery", "D1", "P",
         "PC1"},
        {"promotion with a trailing blank", LineRow{.promotion = "Y ", .promotionCode = "PC1"}, "6001001",
         "Bakery", "D1", "R", "PC1"},
        {"lower-case promotion", LineRow{.promotion = "y", .promotionCode = "PC1"}, "6001001", "Bakery", "D1",
         "R"},
        {"line discount beats promotion", LineRow{.discount = 1.5, .promotion = "Y", .promotionCode = "PC1"},
         "6001001", "Bakery", "D1", "D", "PC1"},
        {"stock type E", LineRow{.discount = 1.5, .stockType = "E"}, "6001001", "Bakery", "D1", "P"},
        {"stock type M", LineRow{.stockType = "M"}, "6001001", "Bakery", "D1", "P"},
        {"stock type X", LineRow{.stockType = "X"}, "6001001", "Bakery", "D1", "P"},
        {"first letter counts", LineRow{.stockType = "Exchange"}, "6001001", "Bakery", "D1", "P"},
        {"lower case does not", LineRow{.stockType = "e"}, "6001001", "Bakery", "D1", "R"},
        {"empty stock type is an ordinary line", LineRow{.stockType = ""}, "6001001", "Bakery", "D1", "R"},
    };
    std::vector<LineRow> lines;
    for (const Case& c : cases) {
        lines.push_back(c.line);
    }
    DocRows d = LinesDoc(lines);
    // Keep the stock codes the cases chose for the barcode fallback.
    d.lines[1].stockCode = QStringLiteral("SX");
    const ordered_json t = BuildOne(d);
    ASSERT_EQ(t["transactionLines"].size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // LineOf looks the line up by the line1… description LinesDoc gave it, so the check does
        // not depend on the builder's line order.
        const ordered_json line = LineOf(t, d.lines[i].description.toStdString());
        EXPECT_EQ(line["product"]["barcode"], c.barcode);
        EXPECT_EQ(line["product"]["department"]["departmentName"], c.deptName);
        EXPECT_EQ(line["product"]["department"]["departmentNumber"], c.deptNumber);
        EXPECT_EQ(line["discountType"], c.discountType);
        EXPECT_EQ(line.contains("promotionCode"), c.promotionCode.has_value());
        if (c.promotionCode) {
            EXPECT_EQ(line["promotionCode"], *c.promotionCode);
            // Its place is after the original transaction and before the quantity.
            std::vector<std::string> names;
            for (const auto& [name, value] : line.items()) {
                names.push_back(name);
            }
            // The members before it are amount, discountAmount, discountType and
            // originalTransactionId, so promotionCode must sit at index 4.
            EXPECT_EQ(names[4], "promotionCode");
        }
    }
    EXPECT_TRUE(responder.records.empty());
}

TEST_F(TamsoraBatch, OriginalTransactionOfReturnLines) {
    struct Case {
        QString txTp, unAllocated, baseType;
        std::string expected;
    };
    // Only a return (POSCSR or POSART) with UnAllocated exactly "N" and a base type of POSCSH or
    // POSASL takes its baseRef. The base type compares case-insensitively ("poscsh" counts) but
    // untrimmed (" POSCSH" does not). UnAllocated is case- and blank-sensitive.
    const std::vector<Case> cases = {
        {"POSCSR", "N", "poscsh", "INV0"}, {"POSART", "N", "POSASL", "INV0"}, {"POSCSR", "n", "POSCSH", ""},
        {"POSCSR", "N ", "POSCSH", ""},    {"POSCSR", "N", "POSCSR", ""},     {"POSCSR", "N", " POSCSH", ""},
        {"POSCSH", "N", "POSCSH", ""},
    };
    // Documents R1…R7 are stored in case order, so batch[i] belongs to cases[i].
    int n = 0;
    for (const Case& c : cases) {
        DocRows d;
        d.docNo = QStringLiteral("R%1").arg(++n);
        d.txTp = c.txTp;
        d.unAllocated = c.unAllocated;
        d.lines = {LineRow{.baseRef = "INV0", .baseType = c.baseType}};
        AddDocument(d);
    }
    const ordered_json batch = Build();
    ASSERT_EQ(batch.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(batch[i]["transactionLines"][0]["originalTransactionId"], cases[i].expected) << i;
    }
}

TEST_F(TamsoraBatch, Numbers) {
    DocRows d = LinesDoc({LineRow{.total = 150.0, .vat = 1.005, .vatRate = 0}, LineRow{.total = 12.50},
                          LineRow{.total = 0.125, .vat = 0.375}, LineRow{.total = 2.675, .quantity = 2.5},
                          LineRow{.total = 0.0, .vat = 0.0, .quantity = 3.5}});
    d.txTp = QStringLiteral("POSCSR");
    // TotalVAT 0.0 stays "0.0" on the return rather than becoming a negative zero.
    d.header = {{"TotalIncl", 165.3}, {"TotalVAT", 0.0}, {"Cash", 0.0}};
    const ordered_json t = BuildOne(d);
    EXPECT_EQ(Text(t["amount"]), "-165.3");
    EXPECT_EQ(Text(t["vatAmount"]), "0.0");
    const ordered_json l1 = LineOf(t, "line1");
    EXPECT_EQ(Text(l1["amount"]), "-150.0");
    EXPECT_EQ(Text(l1["vatAmount"]), "-1.0"); // the stored 1.005 lies just below the tie
    EXPECT_EQ(Text(l1["vatPercentage"]), "0");
    EXPECT_EQ(l1["vatType"], "0");
    EXPECT_EQ(Text(LineOf(t, "line2")["amount"]), "-12.5");
    EXPECT_EQ(Text(LineOf(t, "line3")["amount"]), "-0.12"); // ties to even
    EXPECT_EQ(Text(LineOf(t, "line3")["vatAmount"]), "-0.38");
    EXPECT_EQ(Text(LineOf(t, "line4")["amount"]), "-2.67");
    EXPECT_EQ(Text(LineOf(t, "line4")["quantity"]), "-2");
    EXPECT_EQ(Text(LineOf(t, "line5")["amount"]), "0.0"); // a negated zero
    EXPECT_EQ(Text(LineOf(t, "line5")["quantity"]), "-4");
    EXPECT_TRUE(LineOf(t, "line5")["quantity"].is_number_integer());
    EXPECT_TRUE(LineOf(t, "line5")["amount"].is_number_float());
}

TEST_F(TamsoraBatch, NullColumnsReadAsEmptyOrZero) {
    AddDocument(DocRows{});
    // NULL text reads as empty and NULL numbers as zero. The null slip gives "No Content", the
    // null time leaves "2024-05-31TZ", the null barcode falls back to link code L1, and the null
    // cash leaves an ACCOUNT tender.
    Exec(QStringLiteral(
        "UPDATE DOCHeader SET Name = NULL, UField3 = NULL, TotalVAT = NULL, Cash = NULL, TranTime = NULL;"
        "UPDATE DOCDetails SET LineVAT = NULL, Quantity = NULL, VATRate = NULL, Promotion = NULL;"
        "UPDATE STKMaster SET Barcode = NULL, StockType = NULL"));
    const ordered_json batch = Build();
    ASSERT_EQ(batch.size(), 1u);
    const ordered_json& t = batch[0];
    EXPECT_EQ(t["accountName"], "");
    EXPECT_EQ(t["completeSlipMessage"], "No Content");
    EXPECT_EQ(t["transactionDate"], "2024-05-31TZ");
    EXPECT_EQ(Text(t["vatAmount"]), "0.0");
    const ordered_json& line = t["transactionLines"][0];
    EXPECT_EQ(Text(line["quantity"]), "0");
    EXPECT_EQ(Text(line["vatAmount"]), "0.0");
    EXPECT_EQ(line["vatType"], "0");
    EXPECT_EQ(line["discountType"], "R");
    EXPECT_EQ(line["product"]["barcode"], "L1");
    EXPECT_EQ(t["transactionTenders"][0]["sourceTenderType"], "ACCOUNT");
}

TEST_F(TamsoraBatch, StringsAreEscaped) {
    DocRows d;
    d.name =
        QStringLiteral("a/b \u00e9\t\"q\" \\ ") + QString::fromUcs4(U"\U0001F600") + QChar(127) + QChar(1);
    const ordered_json t = BuildOne(d);
    EXPECT_EQ(Text(t["accountName"]), R"("a\/b \u00E9\t\"q\" \\ \uD83D\uDE00)"
                                      "\x7f"
                                      R"(\u0001")");
}

// Single quotes in the document number, account, stock code and department code must survive every
// read. The J payment of 1.25 becomes the change and makes the type "Load Funds".
TEST_F(TamsoraBatch, QuotesInKeys) {
    Exec(tamsoratest::Insert("STKDept", {{"CO", "01"}, {"DeptCode", "D'1"}, {"Description", "O'Dept"}}));
    DocRows d;
    d.docNo = QStringLiteral("O'1");
    d.account = QStringLiteral("O'Brien");
    d.lines = {LineRow{.stockCode = "S'1", .deptCode = "D'1"}};
    d.payments = {{"J", 1.25}};
    d.header = {{"Vouchers", 5.0}};
    const ordered_json t = BuildOne(d);
    EXPECT_EQ(t["transactionId"], "O'1");
    EXPECT_EQ(t["accountNumber"], "O'Brien");
    EXPECT_EQ(t["sourceTransactionType"], "Load Funds");
    EXPECT_EQ(Text(t["transactionTenders"][0]["change"]), "1.25");
    EXPECT_EQ(t["transactionLines"][0]["product"]["department"]["departmentName"], "O'Dept");
    EXPECT_TRUE(responder.records.empty());
}

TEST_F(TamsoraBatch, DocumentThatCannotBeFoundFailsWithoutDialog) {
    struct Case {
        const char* name;
        std::function<void(DocRows&)> second;
        QString afterwards;
        size_t built;
        QString stoppedAt;
    };
    // In each case the second document, INV2, cannot be found. The build stops there with INV1
    // already built and INV3 never visited. When the till table is dropped, even INV1's header
    // read fails, so nothing is built and the keys stay at INV1.
    const std::vector<Case> cases = {
        {"no line with a stock item",
         [](DocRows& d) {
             d.lines = {LineRow{.stockCode = "S8", .hasItem = false},
                        LineRow{.stockCode = "S9", .hasItem = false}};
         },
         {},
         1,
         "INV2"},
        {"no header", [](DocRows&) {}, "DELETE FROM DOCHeader WHERE DocNo = 'INV2'", 1, "INV2"},
        {"header of another account", [](DocRows&) {},
         "UPDATE DOCHeader SET Account = 'X' WHERE DocNo = 'INV2'", 1, "INV2"},
        {"header read fails", [](DocRows&) {}, "DROP TABLE POSTillMaster", 0, "INV1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gData->qryTamsora.Close();
        Exec(QStringLiteral("DELETE FROM SvrVIPTrig; DELETE FROM DOCHeader; DELETE FROM DOCDetails;"));
        AddDocument(DocRows{});
        DocRows second;
        second.docNo = QStringLiteral("INV2");
        c.second(second);
        AddDocument(second);
        DocRows third;
        third.docNo = QStringLiteral("INV3");
        AddDocument(third);
        // This SQL runs after all three documents are stored, damaging only what its case names.
        if (!c.afterwards.isEmpty()) {
            Exec(c.afterwards);
        }
        // ok starts true, so the EXPECT_FALSE shows the build cleared it.
        bool ok = true;
        const ordered_json batch = Build(&ok);
        EXPECT_FALSE(ok);
        // The documents before it were built; none after it was visited.
        EXPECT_EQ(batch.size(), c.built);
        EXPECT_EQ(st_DocNo, c.stoppedAt);
        EXPECT_TRUE(responder.records.empty());
    }
}

// A failed line or payment read shows an ErrorDlg with error 002-060. Its message starts with the
// table name and carries the database's own "no such table" text, and it names program "Uni" and
// the failing routine. The build yields no document.
TEST_F(TamsoraBatch, ReadErrorsOfLinesAndPaymentsShowTheDialog) {
    struct Case {
        const char* name;
        QString breakSql, table, routine;
    };
    const std::vector<Case> cases = {
        {"lines", "DROP TABLE STKMaster", "DOCDetails", "st_ReadDocDetails"},
        {"payments", "DROP TABLE DOCPayments", "DOCPayments", "st_ReadDocPayments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh store connection and an empty responder, so OnlyDialog
        // sees only that case's dialog.
        env.ConnectStore();
        responder.Clear();
        gData->qryTamsora.Close();
        Exec(QStringLiteral("DELETE FROM SvrVIPTrig; DELETE FROM DOCHeader; DELETE FROM DOCDetails;"));
        AddDocument(DocRows{});
        Exec(c.breakSql);
        bool ok = true;
        EXPECT_EQ(Build(&ok).size(), 0u);
        EXPECT_FALSE(ok);
        const ui::ResponderRecord* r = OnlyDialog();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->kind, QStringLiteral("ErrorDlg"));
        EXPECT_EQ(r->fields.value("xErrorNo"), QStringLiteral("002-060"));
        EXPECT_TRUE(r->fields.value("xMessage").startsWith("\rSQL Error on Table: " + c.table + " :-\r"))
            << r->fields.value("xMessage").toStdString();
        EXPECT_TRUE(r->fields.value("xMessage").contains("no such table"))
            << r->fields.value("xMessage").toStdString();
        EXPECT_EQ(r->fields.value("xPrgName"), QStringLiteral("Uni"));
        EXPECT_EQ(r->fields.value("xRoutine"), c.routine);
        // Puts the dropped table back, leaving the other as it is because of IF NOT EXISTS, so the
        // next case breaks only its own table.
        Exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS STKMaster (CO TEXT, Branch TEXT, StockCode TEXT, "
            "LinkCode TEXT, Barcode TEXT, Description1 TEXT, DeptCode TEXT, StockType TEXT);"
            "CREATE TABLE IF NOT EXISTS DOCPayments (RecID INTEGER PRIMARY KEY, CO TEXT, Branch TEXT,"
            " TxTp TEXT, DocNo TEXT, PayCode TEXT, VoucherType TEXT, Amount REAL);"));
    }
}

// With STKDept dropped, every line still gets N/A members and both documents are built.
TEST_F(TamsoraBatch, DepartmentReadErrorSendsNAAndGoesOn) {
    DocRows d = LinesDoc({LineRow{}, LineRow{}});
    AddDocument(d);
    DocRows second;
    second.docNo = QStringLiteral("INV2");
    AddDocument(second);
    Exec(QStringLiteral("DROP TABLE STKDept"));
    const ordered_json batch = Build();
    ASSERT_EQ(batch.size(), 2u);
    for (const auto& t : batch) {
        for (const auto& line : t["transactionLines"]) {
            EXPECT_EQ(Text(line["product"]["department"]),
                      R"({"departmentName":"N\/A","departmentNumber":"N\/A"})");
        }
    }
    // Once per line, nothing cached.
    ASSERT_EQ(responder.Count("ErrorDlg"), 3);
    for (const auto& r : responder.records) {
        EXPECT_EQ(r.fields.value("xErrorNo"), QStringLiteral("002-060"));
        EXPECT_TRUE(r.fields.value("xMessage").startsWith("\rSQL Error on Table: STKDept :-\r"));
        EXPECT_EQ(r.fields.value("xPrgName"), QStringLiteral("Uni"));
        EXPECT_EQ(r.fields.value("xRoutine"), QStringLiteral("st_Read_STKDept"));
    }
}

// The documents of a batch are read together, but the store is not held locked while a box waits for an
// operator: a point-of-sale writer can still save.
TEST_F(TamsoraBatch, TheStoreTakesChangesWhileAReadErrorBoxIsShown) {
    // The responder's answer runs while each dialog waits. It inserts a till row and records
    // whether the write went through, then dismisses the box with Cancel.
    AddDocument(LinesDoc({LineRow{}, LineRow{}}));
    Exec(QStringLiteral("DROP TABLE STKDept"));
    std::vector<bool> saved;
    responder.answer = [this, &saved](const ui::ResponderRecord&) {
        try {
            Exec(QStringLiteral("INSERT INTO POSTillMaster (CO, Branch, TillNo) VALUES ('X', 'Y', 'Z%1')")
                     .arg(saved.size()));
            saved.push_back(true);
        } catch (const std::exception&) {
            saved.push_back(false);
        }
        return int(ui::mrCancel);
    };
    ASSERT_EQ(Build().size(), 1u);
    // One save per dialog (one per line), and both succeeded, so no lock was held while the boxes
    // were shown.
    EXPECT_EQ(saved, std::vector<bool>({true, true}));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM POSTillMaster WHERE CO = 'X'")),
              QStringLiteral("2"));
}

// The view lacks RecID, which the redeem check selects, so only that check fails. The voucher is
// then sent as VOUCHER instead of REDEEM, and the dialog names st_VerifyRedeem.
TEST_F(TamsoraBatch, RedeemReadErrorLabelsTheVoucher) {
    DocRows d;
    d.header = {{"Cash", 0.0}, {"Vouchers", 20.0}};
    d.payments = {{"I", 20.0}};
    AddDocument(d);
    // The payments read still works; the redeem test's column is gone.
    Exec(QStringLiteral(
        "ALTER TABLE DOCPayments RENAME TO DOCPaymentsData;"
        "CREATE VIEW DOCPayments AS SELECT CO, Branch, TxTp, DocNo, PayCode, VoucherType, Amount "
        "FROM DOCPaymentsData;"));
    const ordered_json batch = Build();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(Text(batch[0]["transactionTenders"]),
              R"([{"amount":20.0,"change":0,"rounding":0,"sourceTenderType":"VOUCHER"}])");
    const ui::ResponderRecord* r = OnlyDialog();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->fields.value("xMessage").startsWith("\rSQL Error on Table: DOCPayments :-\r"));
    EXPECT_EQ(r->fields.value("xRoutine"), QStringLiteral("st_VerifyRedeem"));
}

// "abc" cannot be converted to a number. The preparation is done by hand and
// st_CreateTransactionBatch is called directly, so EConvertError reaches the test instead of being
// shown.
TEST_F(TamsoraBatch, ErrorsThatEscapeTheBuild) {
    DocRows d;
    d.header = {{"TotalIncl", "abc"}, {"DocDiscount", 0.0}};
    AddDocument(d);
    OpenTriggers();
    st_CreateQuery(gData->Vantora);
    ordered_json batch = ordered_json::array();
    // The conversion error escapes with no dialog shown.
    EXPECT_THROW(st_CreateTransactionBatch(batch), rtl::EConvertError);
    EXPECT_TRUE(responder.records.empty());
}

// A discount as large as the negative total leaves nothing to spread by: each line keeps its own amounts,
// and the documents beside it are built as usual.
TEST_F(TamsoraBatch, ZeroProRataDivisorKeepsTheLineAmounts) {
    // TotalIncl -15 plus DocDiscount 15 gives a spread divisor of 0. The line keeps 12.5 and a
    // discount of 0.0, though its type is still "P".
    DocRows zero;
    zero.docNo = QStringLiteral("ZERO");
    zero.header = {{"TotalIncl", -15.0}, {"DocDiscount", 15.0}};
    zero.lines = {LineRow{.total = 12.5, .vat = 1.63, .discount = 0.0}};
    AddDocument(zero);
    DocRows ordinary;
    ordinary.docNo = QStringLiteral("ORD");
    AddDocument(ordinary);

    const ordered_json batch = Build();
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0]["transactionId"], "ZERO");
    EXPECT_EQ(Text(batch[0]["amount"]), "-15.0");
    EXPECT_EQ(Text(batch[0]["amountDiscount"]), "15.0");
    EXPECT_EQ(Text(batch[0]["transactionLines"][0]["amount"]), "12.5");
    EXPECT_EQ(Text(batch[0]["transactionLines"][0]["discountAmount"]), "0.0");
    EXPECT_EQ(batch[0]["transactionLines"][0]["discountType"], "P");
    EXPECT_EQ(batch[1]["transactionId"], "ORD");
    EXPECT_EQ(Text(batch[1]["transactionLines"][0]["amount"]), "10.0");
    EXPECT_TRUE(responder.records.empty());
}

// The builder asks for fields by Latin-1 names, which the query looks up on a path of their own.
TEST_F(TamsoraBatch, FieldsByLatin1NameReadAsByTheirName) {
    DocRows d;
    d.docNo = QStringLiteral("F'1");
    d.name = QStringLiteral("Caf\u00E9 \"Ren\u00E9e\"");
    d.header = {{"TotalIncl", -0.0}, {"DocDiscount", 2.5}};
    d.lines = {LineRow{.total = 99.995}};
    AddDocument(d);
    // Reads one column through both FieldByName overloads and requires the same string. Floats
    // must match bit for bit, so 0.0 and -0.0 count as different. Integers must match, including
    // whether the conversion raises.
    const auto same = [](const db::Query& q, const QString& column) {
        const QByteArray name = column.toLatin1();
        const db::Field byLatin1 = q.FieldByName(QLatin1String(name.constData()));
        const db::Field field = q.FieldByName(column);
        EXPECT_EQ(byLatin1.AsString(), field.AsString()) << name.constData();
        // The value, or none when the conversion raises.
        const auto attempt = [](auto convert) -> std::optional<decltype(convert())> {
            try {
                return convert();
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
        const std::optional<double> fast = attempt([&] { return byLatin1.AsFloat(); });
        const std::optional<double> general = attempt([&] { return field.AsFloat(); });
        EXPECT_EQ(fast.has_value(), general.has_value()) << name.constData();
        if (fast && general) {
            EXPECT_EQ(std::bit_cast<uint64_t>(*fast), std::bit_cast<uint64_t>(*general)) << name.constData();
        }
        EXPECT_EQ(attempt([&] { return byLatin1.AsInteger(); }), attempt([&] { return field.AsInteger(); }))
            << name.constData();
    };
    db::Query q(&gData->Vantora);
    // The columns cover text, empty and NULL values, negative zero, 32-bit integer limits and
    // values just past them, 1e300, numeric strings with a space or a point, a doubled quote and
    // non-ASCII text.
    q.SQL = QStringList{QStringLiteral(
        "SELECT 'abc' AS A, '' AS B, NULL AS C, 12 AS D, -0.0 AS E, 1.5 AS F, 'caf\u00E9 \u20AC' AS G, "
        "9999999999 AS H, '12' AS I, 2.5 AS J, 3.5 AS K, 'x''y' AS L, ' 7' AS M, -2147483648 AS N, "
        "2147483648 AS O, 1e300 AS P, -2147483648.5 AS Q, '1.5' AS R, '' AS S")};
    q.Open();
    ASSERT_FALSE(q.Eof());
    for (int i = 0; i < q.FieldCount(); ++i) {
        same(q, q.FieldName(i));
    }
    // Every column of a stored document and its line, with the kinds their declarations give.
    for (const char* table : {"DOCHeader", "DOCDetails"}) {
        q.Close();
        q.SQL = QStringList{QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table))};
        q.Open();
        ASSERT_FALSE(q.Eof()) << table;
        for (int i = 0; i < q.FieldCount(); ++i) {
            same(q, q.FieldName(i));
        }
    }
    // Past the last row every field reads as null.
    q.Next();
    ASSERT_TRUE(q.Eof());
    same(q, QStringLiteral("DocNo"));
}

TEST_F(TamsoraBatch, ReadsOfTheCurrentDocument) {
    DocRows d;
    d.docNo = QStringLiteral("O'1");
    d.header = {{"TotalIncl", 200.0}, {"DocDiscount", 0.0}};
    d.lines = {LineRow{.total = 99.99}};
    d.payments = {{"I", 1.0}};
    AddDocument(d);
    // The reads use the st_ keys set below, and the queries must exist first.
    st_CreateQuery(gData->Vantora);
    st_CO = QStringLiteral("01");
    st_Sourcebranch = QStringLiteral("B1");
    st_TxTp = QStringLiteral("POSCSH");
    st_DocNo = d.docNo;
    st_Account = QStringLiteral("ACC1");
    ASSERT_TRUE(st_ReadDocHeader());
    // The document number's quote is doubled in the statement, 'O''1'.
    EXPECT_EQ(Lines(*vQryDocHeader),
              (QStringList{"SELECT T0.*, T1.[Name] AS CashierName", "  FROM DOCHeader T0 WITH (NOLOCK)",
                           "  LEFT OUTER JOIN POSTillMaster T1 WITH (NOLOCK)", "    ON T1.[CO] = T0.[CO]",
                           "   AND T1.[Branch] = T0.[SourceBranch]", "   AND T1.[TillNo] = T0.[TillNo]",
                           " WHERE T0.[CO] = '01'", "   AND T0.[Sourcebranch] = 'B1'",
                           "   AND T0.[TxTp] = 'POSCSH'", "   AND T0.[DocNo] = 'O''1'",
                           "   AND T0.[Account] = 'ACC1'"}));
    ASSERT_TRUE(st_ReadDocDetails());
    EXPECT_EQ(
        Lines(*vQryDocDetails).mid(0, 2),
        (QStringList{"SELECT T0.*, T1.[Barcode], T1.[Description1], T1.[DeptCode],", " T1.[StockType]"}));
    EXPECT_EQ(Lines(*vQryDocDetails).size(), 13);
    st_SYCValue = 9;
    ASSERT_TRUE(st_ReadDocPayments());
    EXPECT_EQ(st_SYCValue, 0); // only a redeem row
    EXPECT_EQ(Lines(*vQryDocPayments).last(), QStringLiteral("   AND [VoucherType] = 'J'"));
    EXPECT_TRUE(st_VerifyRedeem());
    EXPECT_EQ(Lines(*vQryRedeem).first(), QStringLiteral("SELECT [RecID] FROM DOCPayments WITH (NOLOCK)"));
    EXPECT_EQ(Lines(*vQryRedeem).last(), QStringLiteral("   AND [VoucherType] = 'I'"));
    EXPECT_FALSE(vQryRedeem->Active());
    // The department query stays open after a match; "D'9" matches no row and returns false.
    EXPECT_TRUE(st_Read_STKDept(QStringLiteral("D1")));
    EXPECT_TRUE(vQryStkDept->Active());
    EXPECT_FALSE(st_Read_STKDept(QStringLiteral("D'9")));

    // The spread works on the current rows: no discount gives zeros, the example gives 93.01 and 6.98.
    st_Amount = 5;
    st_DiscountAmount = 5;
    st_ProRata_Disc_ToLine();
    EXPECT_EQ(st_Amount, 0);
    EXPECT_EQ(st_DiscountAmount, 0);
    // The header is read again so its query holds the new DocDiscount, which the spread reads from
    // the current row.
    Exec(QStringLiteral("UPDATE DOCHeader SET DocDiscount = 15"));
    ASSERT_TRUE(st_ReadDocHeader());
    st_ProRata_Disc_ToLine();
    EXPECT_NEAR(st_Amount, 93.01, 1e-9);
    EXPECT_NEAR(st_DiscountAmount, 6.98, 1e-9);
    EXPECT_TRUE(responder.records.empty());
}

} // namespace
