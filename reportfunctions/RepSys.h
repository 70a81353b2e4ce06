#pragma once

// The system's functions for report scripts: company, branch, user and report context, a warehouse
// name, an amount in words, a debtor's balance, the selection criteria, messages and tender names.

#include <QString>

#include "platform/report/FunctionRegistry.h"

// Every function of the family lists under one category.
class TSysReps : public rpt::TraSystemFunction {
public:
    static QString Category();
};

#define VTA_REP_FUNCTION(Type)                                                                               \
    class Type : public TSysReps {                                                                           \
    public:                                                                                                  \
        static QString GetSignature();                                                                       \
        void ExecuteFunction(rpt::TraParamList& aParams) override;                                           \
    }

// The same for a function that gives its own answer to whether its calls carry an argument list.
#define VTA_REP_FUNCTION_FLAGGED(Type)                                                                       \
    class Type : public TSysReps {                                                                           \
    public:                                                                                                  \
        static QString GetSignature();                                                                       \
        static bool HasParams();                                                                             \
        void ExecuteFunction(rpt::TraParamList& aParams) override;                                           \
    }

VTA_REP_FUNCTION(rep_GetCompanyName);
VTA_REP_FUNCTION(rep_GetCompanyNameOnly);
VTA_REP_FUNCTION(rep_GetCompanyAddress);
VTA_REP_FUNCTION(rep_GetCompanyAddress01);
VTA_REP_FUNCTION(rep_GetCompanyAddress02);
VTA_REP_FUNCTION(rep_GetCompanyAddress03);
VTA_REP_FUNCTION(rep_GetCompanyAddress04);
VTA_REP_FUNCTION(rep_GetCOPhone);
VTA_REP_FUNCTION(rep_GetCOFax);
VTA_REP_FUNCTION(rep_GetCOEMail);
VTA_REP_FUNCTION(rep_GetCOVATNo);
VTA_REP_FUNCTION(rep_GetCORegNo);
VTA_REP_FUNCTION(rep_GetCOWebSite);
VTA_REP_FUNCTION(rep_GetCOBankDetails);
VTA_REP_FUNCTION(rep_GetCOBankName);
VTA_REP_FUNCTION(rep_GetCOBranchName);
VTA_REP_FUNCTION(rep_GetCOBranchCode);
VTA_REP_FUNCTION(rep_GetCOAccNo);
VTA_REP_FUNCTION(rep_GetCOAccName);
VTA_REP_FUNCTION(rep_GetBranchName);
VTA_REP_FUNCTION(rep_GetBranchNameOnly);
VTA_REP_FUNCTION(rep_GetBranchShortName);
VTA_REP_FUNCTION(rep_GetBranchSpecificAddress);
VTA_REP_FUNCTION(rep_GetBranchAddress01);
VTA_REP_FUNCTION(rep_GetBranchAddress02);
VTA_REP_FUNCTION(rep_GetBranchAddress03);
VTA_REP_FUNCTION(rep_GetBranchAddress04);
VTA_REP_FUNCTION(rep_GetBranchTelephone);
VTA_REP_FUNCTION(rep_GetBranchFax);
VTA_REP_FUNCTION(rep_GetBranchEMail);
VTA_REP_FUNCTION(rep_GetBranchWebSite);
VTA_REP_FUNCTION(rep_GetBRBankName);
VTA_REP_FUNCTION(rep_GetBRBranchName);
VTA_REP_FUNCTION(rep_GetBRBranchCode);
VTA_REP_FUNCTION(rep_GetBRAccNo);
VTA_REP_FUNCTION(rep_GetBRAccName);
VTA_REP_FUNCTION(rep_GetBranchVATNo);
VTA_REP_FUNCTION(rep_GetBranchRegNo);
VTA_REP_FUNCTION(rep_GetWHName);
VTA_REP_FUNCTION_FLAGGED(rep_GetUserName);
VTA_REP_FUNCTION_FLAGGED(rep_GetVersion);
VTA_REP_FUNCTION_FLAGGED(rep_GetReportName);
VTA_REP_FUNCTION_FLAGGED(rep_GetSmallImage);
VTA_REP_FUNCTION_FLAGGED(rep_GetLargeImage);
VTA_REP_FUNCTION(rep_GetAmtWords);
VTA_REP_FUNCTION(rep_GetLblType);
VTA_REP_FUNCTION(rep_GetDebBalance);
VTA_REP_FUNCTION(rep_RePrint);
VTA_REP_FUNCTION(rep_SelectionCriteria);
VTA_REP_FUNCTION(rep_SelectionCriteriaLines);
VTA_REP_FUNCTION_FLAGGED(rep_GetMessage);
VTA_REP_FUNCTION_FLAGGED(rep_GetDBBranchName);
VTA_REP_FUNCTION_FLAGGED(rep_GetTenderType1);
VTA_REP_FUNCTION_FLAGGED(rep_GetTenderType2);
VTA_REP_FUNCTION_FLAGGED(rep_GetTenderType3);
VTA_REP_FUNCTION_FLAGGED(rep_GetTenderType4);
VTA_REP_FUNCTION(rep_DefaultCashAccount);

#undef VTA_REP_FUNCTION
#undef VTA_REP_FUNCTION_FLAGGED

// Registers the 57 functions with the report engine, once; later calls do nothing. It also runs by
// itself while the program loads, and the program's entry calls it so that the linker keeps this module.
void RepSys_Register();
