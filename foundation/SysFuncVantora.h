#pragma once

// ERP context of the signed-in user: defaults, rights, limits, shared branches, settings from the
// system parameters, the legacy parameter arrays and the per-store scratch grids.

#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "platform/rtl/StringGrid.h"

inline QString gUserGroup, gDefAccount, gUserLogInCode, gDefWH, gDefSalesRep, gDefTillNo, gSupervisor,
    gSuperCardNo;
inline QString gAllowCash, gAllowCheques, gAllowCreditCards, gAllowVouchers, gAllowTransfers;
inline QString gAllowTenderTypes1, gAllowTenderTypes2, gAllowTenderTypes3, gAllowTenderTypes4;
inline QString gTenderType1, gTenderType2, gTenderType3, gTenderType4;
inline QString gTenderForm1, gTenderForm2, gTenderForm3, gTenderForm4;
inline QString gAllowViewCost, gAllowViewProfit, gCOFTillNo, gCOFName;
inline double gLimitCash = 0, gLimitCreditCards = 0, gLimitVouchers = 0, gLimitTransfers = 0;
inline double gLimitTenderType1 = 0, gLimitTenderType2 = 0, gLimitTenderType3 = 0, gLimitTenderType4 = 0;

inline QString gDebBranch, gStkBranch, gCrdBranch, gGlgBranch, gPurBranch, gVIPBranch;
inline int32_t gCostDecimal = 0, gGLAccLen = 0, gGLSubAccLen = 0;
inline QString gGLSubAcc;

// Fifteen arrays of 300 texts, numbered from 1 (element 0 unused).
using TParamArray = std::array<QString, 301>;
inline TParamArray gParam_CO, gParam_Branch, gParam_CRD, gParam_STK, gParam_DEB, gParam_POS, gParam_PUR,
    gParam_REP, gParam_GSM, gParam_UTL, gParam_GLG, gParam_COF, gParam_SYS, gParam_TIL, gParam_VIP;

// The twelve per-store scratch grids.
inline std::unique_ptr<rtl::TStringGrid> grdHQTriggers, grdPostGL, grdCRDAllocs, grdCRDBalAging, grdCCYTxans,
    grdEODDates, grdOTLStats, grdDetDispatch, gPriceGrid, grdMaxCust, grdPromoFree, grdVarPromo;

// Value of a parameter (code without regard to the case of A to Z, number), first match; empty when none.
QString sfvta_GetParam(const QString& xParamCode, int32_t xParamNo);
// Creates a fresh set of the scratch grids.
void sfvta_InitSystem();
