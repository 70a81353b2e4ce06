/*
 * Walks back through a company's accounting periods. When the wanted period is found, its number
 * and dates are also left in the shared parameter globals: gIParam1 holds the period, gSParam1 and
 * gSParam2 its dates, and gSParam3 the two dates joined by " - ". Any database error comes back as
 * rtl::EDatabaseError, with the routine named in the text.
 */
#include "shell/SysLoadData.h"

#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

int32_t sld_GetPrevAP(int32_t xAP, int32_t xAPCnt) {
    db::Query query(&gData->Vantora);
    try {
        // The periods come highest first, so a row's position in the result is its distance back
        // from xAP. With periods 10 to 13, xAP = 12 and xAPCnt = 1, the rows are 12, 11, 10 and
        // the function returns 11.
        query.SQL << QStringLiteral("SELECT [AP], [FromDate], [ToDate]")
                  << QStringLiteral("  FROM SysAP WITH (NOLOCK)")
                  << QStringLiteral(" WHERE [CO] = ") + rtl::QuotedStr(gCO)
                  << QStringLiteral("   AND [AP] <= ") + rtl::QuotedStr(QString::number(xAP))
                  << QStringLiteral(" ORDER BY [AP] DESC");
        query.Open();
        int32_t count = 0;
        for (; !query.Eof(); query.Next(), ++count) {
            // A negative xAPCnt never matches, and neither does one past the last row, so both end
            // with 0 and leave the parameter globals untouched.
            if (count == xAPCnt) {
                const int32_t ap = query.FieldByName(QStringLiteral("AP")).AsInteger();
                gIParam1 = ap;
                gSParam1 = query.FieldByName(QStringLiteral("FromDate")).AsString();
                gSParam2 = query.FieldByName(QStringLiteral("ToDate")).AsString();
                gSParam3 = gSParam1 + QStringLiteral(" - ") + gSParam2;
                return ap;
            }
        }
        return 0;
    } catch (const std::exception& e) {
        throw rtl::EDatabaseError(QStringLiteral("[") + QStringLiteral("SysLoadData") +
                                  QStringLiteral(".sld_GetPrevAP] SQL Error reading object \"SysAP\".\r") +
                                  rtl::ErrorMessage(e));
    }
}
