/*
 * Loads the parameter set for one company and branch in layers. par_Load_ParamControl refills
 * gParameters with default values from vcSysParmControl in the common database. par_LoadParameters
 * indexes those defaults by code and number. par_LoadAllParam_Overrides then lays store-database
 * values over them in priority order, adding entries that had no default. The merged list is
 * copied into the numbered legacy arrays, and VAT rates are loaded last. The key dictionary holds
 * non-owning pointers into gParameters and lives only for one load.
 */
#include "foundation/SysLoadParams.h"

#include "foundation/DataUCMN.h"
#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysFuncVantora.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace {
// Code 'CRD' with number 12 gives "CRD_12". The key compares case exactly, whereas sfvta_GetParam
// ignores case.
QString Key(const QString& code, int32_t no) {
    return code + QLatin1Char('_') + QString::number(no);
}
} // namespace

// par_CO and par_Branch are set even when the load then fails. A failed control or VAT load
// returns false with gErrorMsg set. An override failure is rethrown, so it leaves this function as
// an exception.
bool par_LoadParameters(const QString& xCO, const QString& xBranch) {
    par_CO = xCO;
    par_Branch = xBranch;
    if (!par_Load_ParamControl()) {
        return false;
    }
    TParamDict dict;
    for (const auto& p : *gParameters) {
        const QString key = Key(p->ParamCode, p->ParamNo);
        // Only the first entry for each key is indexed. This matches sfvta_GetParam's first-match
        // order, so an override updates the very entry that lookups find.
        if (!dict.contains(key)) {
            dict.insert(key, p.get());
        }
    }
    // The user code is passed in, but the override query does not use it.
    par_LoadAllParam_Overrides(dict, par_CO, par_Branch, gUserGroup, gUserCode);
    par_PopulateLegacyArrays();
    // The dictionary's pointers are dropped here, before anything else can change gParameters.
    dict.clear();
    return par_LoadVATRates();
}

bool par_Load_ParamControl() {
    // Clearing the list destroys every earlier TParameter, so no pointer from a previous load may
    // be kept across this call. gParameters must already exist, because it is dereferenced without
    // a check.
    gParameters->clear();
    db::Query query(&cData->VantoraCommon);
    try {
        query.SQL << QStringLiteral("SELECT * FROM vcSysParmControl WITH (NOLOCK)")
                  << QStringLiteral(" WHERE [Suite] = ") + rtl::QuotedStr(gSuite)
                  << QStringLiteral(" ORDER BY [ParmType], [ModCode], [ParmNo]");
        query.Open();
        for (; !query.Eof(); query.Next()) {
            const QString type = query.FieldByName(QStringLiteral("ParmType")).AsString();
            if (type.isEmpty()) {
                throw rtl::ERangeError(QStringLiteral("Range check error"));
            }
            QString code;
            // The type's first character chooses the code: 'B' gives BRANCH, 'C' gives CO and 'U'
            // gives USER. Any other type uses the trimmed ModCode, so type 'M' with ModCode "STK "
            // gives "STK". An empty type throws; the catch below reports it as an SQL error and
            // returns false with the list only partly filled.
            switch (type[0].unicode()) {
            case 'B':
                code = QStringLiteral("BRANCH");
                break;
            case 'C':
                code = QStringLiteral("CO");
                break;
            case 'U':
                code = QStringLiteral("USER");
                break;
            default:
                code = rtl::Trim(query.FieldByName(QStringLiteral("ModCode")).AsString());
            }
            auto p = std::make_unique<TParameter>();
            p->ParamCode = code;
            p->ParamNo = query.FieldByName(QStringLiteral("ParmNo")).AsInteger();
            p->ParamName = query.FieldByName(QStringLiteral("ParmName")).AsString();
            p->ParamValue = query.FieldByName(QStringLiteral("DefaultValue")).AsString();
            gParameters->push_back(std::move(p));
        }
        return true;
    } catch (const std::exception& e) {
        gErrorMsg =
            QStringLiteral("[%1.par_Load_ParamControl] SQL Error reading \"vcSysParmControl\".\r\"%2\".")
                .arg(QStringLiteral("SysLoadParams"), rtl::ErrorMessage(e));
        return false;
    }
}

// The five selects are tagged with priorities 1 to 5 and sorted by them, so a later row overwrites
// an earlier one for the same key. The layers are: company rows as CO, branch rows as BRANCH,
// company-level rows of CRD, GSM and GLG, branch-level rows of the other modules, then user-group
// rows as USER. For example, a CO_5 default of "N" with a company row "Y" ends as "Y".
bool par_LoadAllParam_Overrides(TParamDict& xParamDict, const QString& xCO, const QString& xBranch,
                                const QString& xUserGroup, const QString& /*xUserCode*/) {
    db::Query query(&gData->Vantora);
    try {
        query.SQL << QStringLiteral(
            "SELECT 'CO' AS [ParamCode], [ParamNo], [ParamValue], 1 AS [Priority]   FROM SYSParameter WITH "
            "(NOLOCK)  "
            "WHERE [CO] = :CO AND [Branch] = '' AND [ModCode] = '' AND UserCode = ''  UNION ALL SELECT "
            "'BRANCH' AS "
            "[ParamCode], [ParamNo], [ParamValue], 2 AS [Priority]   FROM SYSParameter WITH (NOLOCK)  WHERE "
            "[CO] = "
            ":CO AND [Branch] = :Branch AND [ModCode] = '' AND [UserCode] = ''  UNION ALL SELECT [ModCode], "
            "[ParamNo], [ParamValue], 3 AS [Priority]   FROM SYSParameter WITH (NOLOCK)  WHERE [CO] = :CO "
            "AND "
            "[Branch] = '' AND [ModCode] IN ( 'CRD','GSM','GLG') AND [UserCode] = ''  UNION ALL SELECT "
            "[ModCode], "
            "[ParamNo], [ParamValue], 4 AS [Priority]   FROM SYSParameter WITH (NOLOCK)  WHERE [CO] = :CO "
            "AND "
            "[Branch] = :Branch AND [ModCode] NOT IN ( 'CRD','GSM','GLG')  AND [UserCode] = ''  UNION ALL "
            "SELECT "
            "'USER' AS [ParamCode], [ParamNo], [ParamValue], 5 AS [Priority]   FROM SYSGrpParam WITH "
            "(NOLOCK)  "
            "WHERE [CO] = :CO AND [UserGroup] = :UserGroup  ORDER BY [Priority]");
        query.ParamByName(QStringLiteral("CO")).SetAsString(xCO);
        query.ParamByName(QStringLiteral("Branch")).SetAsString(xBranch);
        query.ParamByName(QStringLiteral("UserGroup")).SetAsString(xUserGroup);
        query.Open();
        for (; !query.Eof(); query.Next()) {
            par_UpdateOrAddParamInDict(xParamDict, query.FieldByName(QStringLiteral("ParamCode")).AsString(),
                                       query.FieldByName(QStringLiteral("ParamNo")).AsInteger(),
                                       query.FieldByName(QStringLiteral("ParamValue")).AsString());
        }
        return true;
    } catch (const std::exception& e) {
        gErrorMsg =
            QStringLiteral("[%1.par_LoadAllParam_Overrides] SQL Error loading parameter overrides. \"%2\".")
                .arg(QStringLiteral("SysLoadParams"), rtl::ErrorMessage(e));
        // This function rethrows after setting gErrorMsg, unlike the other loaders, which return
        // false.
        throw;
    }
}

void par_UpdateOrAddParamInDict(TParamDict& xDict, const QString& xParamCode, int32_t xParamNo,
                                const QString& xParamValue) {
    const QString key = Key(xParamCode, xParamNo);
    // An existing entry is changed in place, and that object is the one gParameters owns, so the
    // list sees the new value.
    if (TParameter* existing = xDict.value(key)) {
        existing->ParamValue = xParamValue;
        return;
    }
    auto p = std::make_unique<TParameter>();
    p->ParamCode = xParamCode;
    p->ParamNo = xParamNo;
    p->ParamValue = xParamValue;
    // The raw pointer is taken before the move. Moving the unique_ptr does not move the object, so
    // the dictionary entry stays valid while gParameters owns it.
    xDict.insert(key, p.get());
    gParameters->push_back(std::move(p));
}

void par_PopulateLegacyArrays() {
    struct Target {
        const char* code;
        TParamArray* array;
    };
    static const Target targets[] = {
        {"CO", &gParam_CO},   {"BRANCH", &gParam_Branch}, {"CRD", &gParam_CRD}, {"STK", &gParam_STK},
        {"DEB", &gParam_DEB}, {"POS", &gParam_POS},       {"PUR", &gParam_PUR}, {"REP", &gParam_REP},
        {"GSM", &gParam_GSM}, {"UTL", &gParam_UTL},       {"GLG", &gParam_GLG}, {"COF", &gParam_COF},
        {"SYS", &gParam_SYS}, {"TIL", &gParam_TIL},       {"VIP", &gParam_VIP},
    };
    for (const auto& p : *gParameters) {
        // Numbers outside 1 to 300 are skipped, matching the arrays' 301 slots with element 0
        // unused.
        if (p->ParamNo < 1 || p->ParamNo > 300) {
            continue;
        }
        for (const Target& t : targets) {
            // Codes are matched without regard to case, and entries whose code is not in the table
            // are ignored. The arrays are not cleared first, so a slot with no entry keeps its
            // value from an earlier load. When two entries share a code and number, the later one
            // in the list sets the slot.
            if (rtl::SameText(p->ParamCode, QLatin1StringView(t.code))) {
                (*t.array)[p->ParamNo] = p->ParamValue;
                break;
            }
        }
    }
}

bool par_LoadVATRates() {
    // The list is emptied first, so an empty SysTax table or a failed query leaves no VAT rates at
    // all. From and to dates are kept as the strings read from the table.
    gVatRates->clear();
    db::Query query(&gData->Vantora);
    try {
        query.SQL << QStringLiteral("SELECT * FROM SysTax WITH (NOLOCK) ORDER BY [SeqNo]");
        query.Open();
        if (query.Eof()) {
            gErrorMsg = QStringLiteral("NO VAT Rates Found.");
            return false;
        }
        for (; !query.Eof(); query.Next()) {
            auto v = std::make_unique<TVatRate>();
            v->VATCode = query.FieldByName(QStringLiteral("TaxCode")).AsString();
            v->Description = query.FieldByName(QStringLiteral("TaxDesc")).AsString();
            v->VATRate = query.FieldByName(QStringLiteral("TaxRate")).AsFloat();
            v->FromDate = query.FieldByName(QStringLiteral("FromDate")).AsString();
            v->ToDate = query.FieldByName(QStringLiteral("ToDate")).AsString();
            gVatRates->push_back(std::move(v));
        }
        return true;
    } catch (const std::exception& e) {
        gErrorMsg = QStringLiteral("[%1.par_LoadVATRates] SQL Error reading \"SysTax\".\r\"%2\".")
                        .arg(QStringLiteral("SysLoadParams"), rtl::ErrorMessage(e));
        return false;
    }
}
