// The search and browse tabs and the filters of the result, browse and server lists.
#pragma once
#include "client/engine/types.h"

void StartSearch();
// Takes a free result slot for a new tab at `tab` (5..12): 1, or 0 when no slot is
// free or the search records cannot be had.
int AllocResultSlot(i32 tab, u32 mode, const char* ownerId);
// Closes a browse tab of the same id first, then opens a fresh one and asks the
// central server for the owner's address.
void OpenBrowseTab(const char* id);
// The selected result tab's slot (0..7), or 0xFFFF; the filled form also wants the
// slot's records (a browse tab has them once the owner's counts arrived).
u32 GetCurrentResultSlot();
u32 GetCurrentFilledSlot();
void CloseCurrentResultTab();
void FilterSearchResults();
void FilterBrowseFiles();
void FilterServerList();
// The per-slot layout of a browse tab's list and tree back to where a new tab starts.
void ResetBrowseLayout(u32 slot);
