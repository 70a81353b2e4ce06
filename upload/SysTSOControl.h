#pragma once

// Trigger processing: the rewards upload's driver for one store.

#include <QString>
#include <cstdint>

inline QString sysTSO_CO, sysTSO_Branch;
// Host and database named in the read-error message; the pass sets them to the visited store's.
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
