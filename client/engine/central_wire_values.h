// The values both ends of the central link agree on: the start of the send
// scrambling, the receive constant and the link marker of kind 242.
// tests/doubles/central.py reads these three lines as text; keep their form.
#pragma once
#include "client/engine/types.h"

const u16 CENTRAL_SCRAMBLE_START = 0x6B3D;
const u8 CENTRAL_RECV_XOR = 0xA7;
const u32 CENTRAL_LINK_MARKER = 0x50D1C0DE;
