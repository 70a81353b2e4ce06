#pragma once

// The program's data modules as one set: created in the entry's order, freed in reverse.

void dm_CreateDataModules();
void dm_FreeDataModules();
