/*
 * Declares the steps of a parameter load and the company and branch of the last load, which
 * par_LoadParameters sets before its first step. The key dictionary maps each code and number to
 * an entry that gParameters owns.
 */
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>

class TParameter;

// Key index of a load: ParamCode + "_" + ParamNo, compared exactly.
using TParamDict = QHash<QString, TParameter*>;

inline QString par_CO, par_Branch;

bool par_LoadParameters(const QString& xCO, const QString& xBranch);
bool par_Load_ParamControl();
bool par_LoadAllParam_Overrides(TParamDict& xParamDict, const QString& xCO, const QString& xBranch,
                                const QString& xUserGroup, const QString& xUserCode);
void par_UpdateOrAddParamInDict(TParamDict& xDict, const QString& xParamCode, int32_t xParamNo,
                                const QString& xParamValue);
void par_PopulateLegacyArrays();
bool par_LoadVATRates();
