/*
 * Creates the five global data modules in a fixed order and frees them in the reverse order.
 * Creating them again replaces, and so destroys, each module already there.
 */
#include "foundation/DataModules.h"

#include "foundation/DataSYS.h"
#include "foundation/DataUCFG.h"
#include "foundation/DataUCMN.h"
#include "foundation/DataUTIL.h"
#include "foundation/DataUVTA.h"

void dm_CreateDataModules() {
    sData = std::make_unique<TsData>();
    cfgData = std::make_unique<TcfgData>();
    cData = std::make_unique<TcData>();
    gData = std::make_unique<TgData>();
    tData = std::make_unique<TtData>();
}

void dm_FreeDataModules() {
    tData.reset();
    gData.reset();
    cData.reset();
    cfgData.reset();
    sData.reset();
}
