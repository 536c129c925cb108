// Handling of what the central server sends: the dispatcher and one handler per kind.
#pragma once
#include "client/engine/types.h"

// Takes the received packets in order, once per online step.
void DispatchCentralPackets();

// The handlers read the current central packet (the head of the receive buffer);
// the dispatcher removes it after they return. A packet shorter than its kind's
// layout is dropped unread.
void OnCentralLoginAccepted();
void OnCentralLoginRejected();
void OnCentralServerModeResult();
void OnCentralSearchTargets();
void OnCentralUploadCredited();
void OnCentralPeerAddress();
void OnCentralBalance();
void OnCentralRedirect();
void OnCentralServerModeOff();
void OnCentralNotice();

// Queue and flush a request of the paged lists.
void SendServerListRequest(u16 partition, u32 continuation);
void SendSearchTargetsNext(u16 partition, u16 continuation);
