// The central socket: Winsock start-up, connect with window-message events, send, receive.
#pragma once
#include "client/engine/types.h"

int StartWinsock();
void StopWinsock();
int CreateCentralSocket();
void SetCentralAddress(const char* host, u16 port);
int ResolveCentralAddress();
int ConnectCentralSocket(void* window, u32 message);
void CloseCentralSocket();
