// Handling of what the central server sends.
#pragma once

void DispatchCentralPackets();
