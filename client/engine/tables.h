// Carving the record tables from the pool at start-up, and freeing their heap parts.
#pragma once

class Arena;

int AllocTables(Arena& pool);
void FreeTables(int saveLists);
