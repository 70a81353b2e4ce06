#pragma once

#include <cstdint>

// Number of the period at position xAPCnt (from 0) among the company's periods numbered xAP or lower,
// highest first; 0 when there is none.
int32_t sld_GetPrevAP(int32_t xAP, int32_t xAPCnt);
