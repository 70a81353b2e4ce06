/*
 * Finds a program's display title in the common database. The key is the program file name cut at
 * its first dot, so "a.b.exe" and "a" both give "a". Only the first matching vcMainMenu row
 * counts. On an SQL error the user sees an error dialog and gets empty text back.
 */
#include "shell/SysLoadCommon.h"

#include "foundation/DataUCMN.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

QString slc_ProgramKey(const QString& xEXEName) {
    const auto dot = xEXEName.indexOf(QLatin1Char('.'));
    return dot < 0 ? xEXEName : xEXEName.left(dot);
}

QString slc_GetEXETitle(const QString& xEXEName) {
    QString result;
    // This query belongs to the common data module and other code also uses it, so it is closed
    // before its SQL is replaced and closed again on both paths.
    db::Query& query = cData->vcLoadQuery1;
    try {
        query.Close();
        query.SQL =
            QStringList{QStringLiteral("SELECT * FROM vcMainMenu WITH (NOLOCK)"),
                        QStringLiteral(" WHERE [PgmName] = ") + rtl::QuotedStr(slc_ProgramKey(xEXEName))};
        query.Open();
        if (!query.Eof()) {
            result = query.FieldByName(QStringLiteral("DisplayName")).AsString();
        }
        query.Close();
    } catch (const std::exception&) {
        sfg_ErrorDlg(QStringLiteral("SLC-004"), QStringLiteral("SQL Error on : vcMainMenu"),
                     QStringLiteral("Uni"), QStringLiteral("slc_GetEXETitle"));
        query.Close();
    }
    return result;
}
