#pragma once

// Batch building and upload of the rewards platform: the documents of the open trigger query become
// one JSON transaction batch, which is posted once; a refused post leaves a row in SysTamsoraLogs.
// Module state is shared with the trigger processing; one batch at a time, main thread only.

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/db/Database.h"
#include "upload/TamsoraAPI.h"

// Batch settings, loaded by the trigger processing after st_InitVars.
inline QString st_BaseURL, st_Username, st_Password, st_PlatformType;
inline QString st_TamsoraPartnerNo, st_DefCashAccount;

// Keys of the current document (after a build: of the batch's last document).
inline QString st_CO, st_Sourcebranch, st_Account, st_TxTp, st_DocNo, st_TamsoraCardNo, st_Name;

// Outcome of the batch, read by the trigger processing.
inline QString st_ErrorMsg, st_APIRequest, st_APIResponse;
// Set when the batch was neither accepted nor refused: its triggers are to stay pending. The reason is
// empty when the program is closing, else it says what made the batch unfit to send.
inline bool st_LeftPending = false;
inline QString st_LeftPendingReason;
// The status with which the platform refused the batch; 0 when it did not refuse it. The refusal's answer
// may hold a customer's data, which the journal does not carry.
inline int st_RefusedStatus = 0;
// What stderr says of the batch's triggers when its answer is given up: the platform may have accepted
// it. Set by the trigger processing for each batch.
inline QString st_AnswerOwedNote;
// How much longer, after a close, a batch in flight may go on: its owed answer, and the marking of an
// accepted batch.
constexpr int64_t st_ClosingGraceMs = 10000;

// Save-your-change amount of the current document, and the pro-rata result of the current line.
inline double st_SYCValue = 0;
inline double st_Amount = 0, st_DiscountAmount = 0;

// Exist only while a batch runs.
inline std::unique_ptr<TTamsoraAPI> oTamsoraAPI;
inline std::unique_ptr<db::Query> vQryDocHeader, vQryDocDetails, vQryDocPayments, vQryRedeem, vQryStkDept;

// Appends one transaction object per row of gData->qryTamsora; false at the first document that cannot be
// read.
bool st_CreateTransactionBatch(nlohmann::ordered_json& xTransactionBatchArray);
bool st_ReadDocHeader();
bool st_ReadDocDetails();
bool st_ReadDocPayments();
bool st_VerifyRedeem();
bool st_Read_STKDept(const QString& xDeptCode);
void st_ProRata_Disc_ToLine();

// Builds and posts the batch; true only when the platform accepted it. Raises nothing once the queries exist.
bool st_TamsoraUpdates();
void st_InitVars();
bool st_InitObject();
void st_CreateQuery(db::Connection& xDatabase);
void st_CloseQuery();
void st_FreeObject();
bool st_WriteTamsoraLogs(const QString& xRequestBody, const QString& xResponse, const QString& xErrorMsg,
                         const QString& xEndpoint);
