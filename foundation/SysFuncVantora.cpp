/*
 * Looks up parameter values in the shared gParameters list and builds the hidden scratch grids
 * that store-level code fills. sfvta_GetParam walks the list in order, so when a code and number
 * occur twice the earlier entry wins. sfvta_InitSystem replaces every grid pointer, which destroys
 * any grid made by an earlier call.
 */
#include "foundation/SysFuncVantora.h"

#include "foundation/SysFuncGlobal.h"
#include "platform/rtl/StrUtils.h"

#include <QStringList>

QString sfvta_GetParam(const QString& xParamCode, int32_t xParamNo) {
    // A missing list gives the same empty result as a parameter that is not found, so a caller
    // cannot tell the two apart.
    if (!gParameters) {
        return {};
    }
    for (const auto& p : *gParameters) {
        // The code is compared without regard to case, but the number must match exactly. For
        // example, code "stk" with number 12 finds an entry stored as "STK", 12.
        if (p->ParamNo == xParamNo && rtl::SameText(p->ParamCode, xParamCode)) {
            return p->ParamValue;
        }
    }
    return {};
}

namespace {
// Each '|'-separated heading becomes one column, and the grid gets two rows: fixed row 0 holds the
// headings and row 1 is the first data row. "RunDate|MonthEnd|Status" gives three columns. A blank
// piece still makes a column, so " |New|Failed" also has three, and the first heading is a single
// space.
std::unique_ptr<rtl::TStringGrid> MakeGrid(const char* headings) {
    const QStringList names = QString::fromLatin1(headings).split(QLatin1Char('|'));
    auto grid = std::make_unique<rtl::TStringGrid>(static_cast<int>(names.size()), 2);
    grid->FixedCols = 0;
    grid->FixedRows = 1;
    grid->Visible = false;
    for (int c = 0; c < names.size(); ++c) {
        grid->SetCell(c, 0, names[c]);
    }
    return grid;
}
} // namespace

void sfvta_InitSystem() {
    // Assigning through each unique_ptr frees the grid from any earlier call. A raw pointer taken
    // to an old grid no longer points to a live grid after this.
    grdHQTriggers = MakeGrid("RecID|Status|CO|Branch|TxTp|StockCode|LinkCode|Description1|PriceCode|Account|"
                             "SubAccount|DocNo|Text1|Text2|Text3");
    grdPostGL =
        MakeGrid("GL.Acc.No|Description|Parm.No|Group Code|DrCr|AmountType|Debit Amount|Credit Amount");
    grdCRDAllocs =
        MakeGrid("Date|Doc.No.|TxTp|Details|Doc.Amount|Debit|Credit|Balance|Alloc.Amnt.|Alloc.Disc.|"
                 "Allocate|RecID|DrCr|TxNo|Reference|Payment Due|Paid Amount|Period|GRV No.|Doc.Age|"
                 "TickBox");
    grdCRDBalAging = MakeGrid("AP|Age|Debits|Credits|Balance");
    grdCCYTxans = MakeGrid("TillNo|TxTp|TxNo|DocNo|TranDate|TranTime|CCYCode|CCYRateDate|CCYRate|CCYAmount");
    grdEODDates = MakeGrid("RunDate|MonthEnd|Status");
    grdOTLStats = MakeGrid(" |New|Failed");
    grdDetDispatch =
        MakeGrid("Dispatch Method|Quantity|Boxes|Address1|Address2|Address3|Address4|Notes|DelMthd|"
                 "POReqNo|PaidTaken|StockCode|LinkCode|Tile Item|Sqm/Box|Qty. Decimal");
    gPriceGrid =
        MakeGrid("Prty|Description|Price Excl|Price Incl|From Qty|To Qty|Min.Buy|Deb.Deal|Promo.Code|"
                 "PriceCode|Valid From|Valid To|Disc.P|Disc.V|Max.DiscP|Max.DiscV|Free St.Code|Free L.Code|"
                 "Free Descr.#1|Free Qty|Free Per|Promo No|Branch Price|Max/Cust|SaleQty|FromTime|ToTime|"
                 "Code|DealDate|DealTime|DealUser|EffectivePriceExcl|ScaleContract|PromoPriceRule|"
                 "OverCostExcl|OverCostIncl|EffectivePriceIncl");
    grdMaxCust = MakeGrid("StockCode|LinkCode|MaxQty|SaleQty");
    grdPromoFree = MakeGrid("StockCode|LinkCode|FromQty|ToQty|MinBuy|DefPriceExcl|DefPriceIncl|QtySold|"
                            "FreeStockCode|FreeLinkCode|FreeQty|FreePer|FreeDefPriceExcl|FreeDefPriceIncl|"
                            "FreeQtySold");
    grdVarPromo =
        MakeGrid("Status|Promo.No|Var.Code|From.Qty|To.Qty|Multiple|OldExcl|OldIncl|Excl|Incl|Buy.Qty");
}
