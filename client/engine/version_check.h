// The version check over HTTP and the hand-off to the updater.
#pragma once
#include <cstddef>

#include "client/engine/types.h"

// The step of the version-check state: fetch, close the connecting notice, decide.
void RunVersionCheckStep();
// The same from a given URL of the version file.
void RunVersionCheckAt(const char* url);

// Fetches at most `room` bytes of the URL (HTTP 200 only); 1 with *got set, 0 when
// the session, the URL, the answer or a read failed. Every failure is caught.
int FetchVersionFile(const char* url, char* buffer, size_t room, size_t* got);

// 1: "PDUpdate5.exe" is there (found, or renamed from an older name); 2: only
// "PDUpdate.exe"; 0: none. Looked for in the current folder.
int FindUpdaterExecutable();

// Starts the updater with its parameters; 1 when it started.
typedef int (*UpdaterStarter)(const char* executable, const char* parameters);
int StartUpdaterProcess(const char* executable, const char* parameters);

// What follows the fetch: the messages, the login target and the next state.
// `fetched` 0 is a failed fetch.
void ApplyVersionFile(const char* data, size_t size, int fetched, UpdaterStarter start);
