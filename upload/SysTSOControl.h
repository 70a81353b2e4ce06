#pragma once

// Trigger processing: the rewards upload's driver for one store.

#include <QString>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

inline QString sysTSO_CO, sysTSO_Branch;
// Host and database named in the read-error message; nothing fills them.
inline QString sysTSO_RemoteHost, sysTSO_RemoteDB;
// Copy of the batch's first trigger row; status and message then carry the outcome.
inline int32_t sysTSO_RecID = 0;
inline QString sysTSO_Status, sysTSO_TxTp, sysTSO_StockCode, sysTSO_LinkCode, sysTSO_Description1,
    sysTSO_PriceCode;
inline QString sysTSO_Account, sysTSO_SubAccount, sysTSO_DocNo, sysTSO_Text1, sysTSO_Text2, sysTSO_Text3;
inline QString sysTSO_ReturnMsg, sysTSO_APIRequest, sysTSO_APIResponse;

void sysTSO_ProcessTransactionBatch();
// Closes the trigger query and gives it the selection of the pending triggers of sysTSO_CO and
// sysTSO_Branch.
void sysTSO_SetTriggerQuery();
bool sysTSO_Local_Triggers();
bool sysTSO_Local_Process_Records();
bool sysTSO_UpdateSvrVIPTrig();
bool sysTSO_Local_Update_Trig();
// The RecIDs of the open trigger query's rows, in its order.
std::vector<qint64> sysTSO_BatchRecIDs();
// The marking's statements for the rows, as the SQL buffer joins them; xDateTime gives each row's date and
// time in turn.
QString sysTSO_MarkingStatements(const QString& xStatus, const QString& xMessage, const QString& xRequest,
                                 const QString& xResponse, const QString& xMachine,
                                 const std::vector<qint64>& xRecIDs,
                                 const std::function<std::pair<QString, QString>()>& xDateTime);
