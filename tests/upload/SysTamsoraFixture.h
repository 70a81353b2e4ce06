/*
 * Builds a test store where each document is written as SQL rows from a compact description, then
 * runs the Tamsora batch building on it. LineRow, PaymentRow and DocRows hold defaults that make a
 * one-line cash document. AddDocument turns a DocRows into header, detail, stock, payment and
 * pending trigger rows through Insert and Literal. Build opens the trigger selection on
 * gData->qryTamsora, creates the processing query and calls st_CreateTransactionBatch, and
 * BuildOne adds one document and builds it. SetUp seeds the till and department that the defaults
 * refer to, and TearDown closes what Build and OpenTriggers leave open.
 */
#pragma once

// A store with documents made from compact descriptions, and the trigger query opened as the trigger
// processing leaves it.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "foundation/DataUCMN.h"
#include "foundation/DataUVTA.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/SystemFixture.h"
#include "upload/SysTamsora.h"

namespace tamsoratest {

// One detail row and its optional stock item. The default total of 10 and VAT of 1.3 equal the
// header defaults AddDocument writes, so a document with the single default line has a header that
// agrees with its lines.
struct LineRow {
    QString stockCode = "S1";
    QString linkCode = "L1";
    QVariant total = 10.0;
    QVariant vat = 1.3;
    QVariant discount = 0.0;
    QVariant quantity = 1;
    QVariant vatRate = 15;
    QString promotion = {};
    QString promotionCode = {};
    QString text1 = {};
    QString baseRef = {};
    QString baseType = {};
    // The stock item of the line; without it the line is not read.
    bool hasItem = true;
    QString barcode = "6001001";
    QString description = "Bread";
    QString deptCode = "D1";
    QString stockType = "N";
};

struct PaymentRow {
    QString voucherType = {}; // "J" save-your-change, "I" redeem
    double amount = 0;
    QString payCode = "VC";
};

// A whole document. The default till T1, department D1, company 01 and branch B1 match the rows
// SetUp inserts and the branch OpenTriggers selects by default.
struct DocRows {
    QString txTp = "POSCSH";
    QString docNo = "INV1";
    QString account = "ACC1";
    QString cardNo = {}; // the trigger's StockCode
    QString uField3 = "Thank you";
    QString uField4 = {};
    QString unAllocated = "N";
    // Header columns beyond the defaults (TotalIncl 10, TotalVAT 1.3, Cash 10); a null QVariant stores NULL.
    QMap<QString, QVariant> header = {};
    std::vector<LineRow> lines = {LineRow{}};
    std::vector<PaymentRow> payments = {};
    QString name = "Jane Doe";
    QString tillNo = "T1";
    QString tranDate = "2024/05/31";
    QString tranTime = "14:05:09";
    QString co = "01";
    QString branch = "B1";
};

// Renders a value as an SQL literal: null becomes NULL, strings are quoted by rtl::QuotedStr, and
// other types use their text form, so an int quantity of 1 becomes 1.
inline QString Literal(const QVariant& v) {
    if (v.isNull()) {
        return QStringLiteral("NULL");
    }
    if (v.typeId() == QMetaType::QString) {
        return rtl::QuotedStr(v.toString());
    }
    // Seventeen significant digits keep every bit of the double, so the stored amount compares
    // equal to the value the test set; 10.0 still renders as 10.
    if (v.typeId() == QMetaType::Double) {
        return QString::number(v.toDouble(), 'g', 17);
    }
    return v.toString();
}

// Column names come out in QMap key order with their values in the same order. Each statement ends
// with a semicolon, so callers can concatenate several and run them in one Exec.
inline QString Insert(const QString& table, const QMap<QString, QVariant>& row) {
    QStringList names, values;
    for (auto it = row.begin(); it != row.end(); ++it) {
        names << QLatin1Char('[') + it.key() + QLatin1Char(']');
        values << Literal(it.value());
    }
    // OR REPLACE lets a row with an existing key overwrite the earlier one instead of failing.
    return QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3);")
        .arg(table, names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

// Gives the JSON text in the form produced by TamsoraJSONText, as a std::string that gtest can
// compare and print.
inline std::string Text(const nlohmann::ordered_json& j) {
    return TamsoraJSONText(j).toStdString();
}

class TamsoraStore : public ::testing::Test {
protected:
    // Both connections must be up before st_InitVars. The cash account and partner number are set
    // after it, so the values the processing reads are these fixed ones.
    void SetUp() override {
        env.ConnectCommon();
        env.ConnectStore();
        st_InitVars();
        st_DefCashAccount = QStringLiteral("CASH");
        st_TamsoraPartnerNo = QStringLiteral("P-77");
        Exec(Insert("POSTillMaster",
                    {{"CO", "01"}, {"Branch", "B1"}, {"TillNo", "T1"}, {"Name", "Till One"}}) +
             Insert("STKDept", {{"CO", "01"}, {"DeptCode", "D1"}, {"Description", "Bakery"}}));
    }

    // Closes the processing query and the trigger selection, so a test that fails inside Build
    // still leaves nothing open for the next test.
    void TearDown() override {
        st_CloseQuery();
        st_FreeObject();
        gData->qryTamsora.Close();
    }

    void Exec(const QString& sql) const { vtatest::SystemEnvironment::Exec(env.StoreDb(), sql); }
    QString Scalar(const QString& sql) const {
        return vtatest::SystemEnvironment::Scalar(env.StoreDb(), sql);
    }

    // The document, its stock items, payments and a pending trigger after the earlier ones.
    void AddDocument(const DocRows& d) {
        QMap<QString, QVariant> header{
            {"CO", d.co},           {"SourceBranch", d.branch}, {"TxTp", d.txTp},
            {"DocNo", d.docNo},     {"Account", d.account},     {"Name", d.name},
            {"TillNo", d.tillNo},   {"TranDate", d.tranDate},   {"TranTime", d.tranTime},
            {"UField3", d.uField3}, {"UField4", d.uField4},     {"UnAllocated", d.unAllocated},
            {"TotalIncl", 10.0},    {"TotalVAT", 1.3},          {"Cash", 10.0}};
        // Entries in d.header replace the defaults with the same key or add new columns, so
        // {"Cash", QVariant()} stores NULL in place of 10.
        for (auto it = d.header.begin(); it != d.header.end(); ++it) {
            header.insert(it.key(), it.value());
        }
        QString sql = Insert("DOCHeader", header);
        for (const LineRow& l : d.lines) {
            sql += Insert("DOCDetails", {{"CO", d.co},
                                         {"SourceBranch", d.branch},
                                         {"TxTp", d.txTp},
                                         {"DocNo", d.docNo},
                                         {"Account", d.account},
                                         {"StockCode", l.stockCode},
                                         {"LinkCode", l.linkCode},
                                         {"Quantity", l.quantity},
                                         {"VATRate", l.vatRate},
                                         {"LineTotalIncl", l.total},
                                         {"LineVAT", l.vat},
                                         {"LineDiscount", l.discount},
                                         {"Promotion", l.promotion},
                                         {"PromotionCode", l.promotionCode},
                                         {"Text1", l.text1},
                                         {"BaseRef", l.baseRef},
                                         {"BaseType", l.baseType}});
            // Without hasItem, only the detail row is written, which is how a test gets a line
            // whose stock item cannot be read.
            if (l.hasItem) {
                sql += Insert("STKMaster", {{"CO", d.co},
                                            {"Branch", d.branch},
                                            {"StockCode", l.stockCode},
                                            {"LinkCode", l.linkCode},
                                            {"Barcode", l.barcode},
                                            {"Description1", l.description},
                                            {"DeptCode", l.deptCode},
                                            {"StockType", l.stockType}});
            }
        }
        for (const PaymentRow& p : d.payments) {
            sql += Insert("DOCPayments", {{"CO", d.co},
                                          {"Branch", d.branch},
                                          {"TxTp", d.txTp},
                                          {"DocNo", d.docNo},
                                          {"PayCode", p.payCode},
                                          {"VoucherType", p.voucherType},
                                          {"Amount", p.amount}});
        }
        // The counter is increased before use, so the first trigger gets CreateTime 10:00:01 and
        // the second 10:00:02. Every trigger shares one CreateDate, so this time alone keeps the
        // selection's order equal to the order of the AddDocument calls.
        ++fTriggers;
        // The trigger matches every filter in OpenTriggers: Status 0, TxTp POSTSO, and Text1
        // holding the document's TxTp. It is selected only if that TxTp is one of the four listed
        // there.
        sql += Insert("SvrVIPTrig",
                      {{"Status", "0"},
                       {"CO", d.co},
                       {"Branch", d.branch},
                       {"TxTp", "POSTSO"},
                       {"StockCode", d.cardNo},
                       {"Account", d.account},
                       {"DocNo", d.docNo},
                       {"Text1", d.txTp},
                       {"CreateDate", "2024/05/31"},
                       {"CreateTime", QStringLiteral("10:00:%1").arg(fTriggers, 2, 10, QLatin1Char('0'))}});
        Exec(sql);
    }

    // The selection of the trigger processing, open on the store connection.
    void OpenTriggers(const QString& co = "01", const QString& branch = "B1") {
        db::Query& q = gData->qryTamsora;
        // The query is closed first so the new SQL takes effect on Open.
        q.Close();
        q.SQL = QStringList{
            QStringLiteral("SELECT TOP(10) * FROM SvrVIPTrig WITH (NOLOCK)"),
            QStringLiteral(" WHERE [CO] = ") + rtl::QuotedStr(co),
            QStringLiteral("   AND [Branch] = ") + rtl::QuotedStr(branch),
            QStringLiteral("   AND [TxTp] = 'POSTSO'"),
            QStringLiteral("   AND [Status] = '0'"),
            QStringLiteral("   AND [Text1] IN( 'POSCSH', 'POSASL', 'POSCSR', 'POSART')"),
            QStringLiteral("   ORDER BY [CreateDate], [CreateTime] ASC"),
        };
        q.Open();
    }

    // Builds the batch array of the open triggers; ok tells whether every document was read.
    nlohmann::ordered_json Build(bool* ok = nullptr) {
        // The triggers must be open before st_CreateQuery and the batch call, which read the
        // documents they name.
        OpenTriggers();
        st_CreateQuery(gData->Vantora);
        nlohmann::ordered_json batch = nlohmann::ordered_json::array();
        const bool built = st_CreateTransactionBatch(batch);
        // A test that passes ok checks the result itself, for example to expect a failure. Without
        // ok, a failed build is reported here, and the batch is returned in both cases.
        if (ok) {
            *ok = built;
        } else {
            EXPECT_TRUE(built);
        }
        st_CloseQuery();
        return batch;
    }

    // The one transaction of a batch of one document.
    nlohmann::ordered_json BuildOne(const DocRows& d) {
        AddDocument(d);
        nlohmann::ordered_json batch = Build();
        EXPECT_EQ(batch.size(), 1u);
        // An empty batch yields an empty object instead of indexing past the end, so the test goes
        // on to report its other mismatches.
        return batch.empty() ? nlohmann::ordered_json::object() : batch[0];
    }

    vtatest::SystemEnvironment env;
    ui::TestResponder responder;

private:
    // Counts the triggers added so far and sets each one's CreateTime.
    int fTriggers = 0;
};

} // namespace tamsoratest
