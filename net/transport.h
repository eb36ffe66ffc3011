#pragma once

#include <cstdint>

#include "protocol/message.h"

// Ports of the device protocol.
constexpr uint16_t IPTV_TCP_PORT = 9001;
constexpr uint16_t IPTV_UDP_PORT = 9002;

// Size of the send buffer: one envelope (14 bytes) and its frame.
constexpr int32_t IPTV_SEND_BUFFER_SIZE = 9000;
constexpr int32_t IPTV_ENVELOPE_SIZE = 14;

// Opens the transport on the given local IPv4 address (first octet first).
void IptvNetOpen(const uint8_t pTargetIp[4]);

// Opens the transport on the first address the lookup of this machine's own name returns.
void IptvNetOpenByHostName();

// Closes both sockets.
void IptvNetClose();

// Stores the subnet broadcast address that replaces 255.x targets of UDP sends.
void IptvSetBroadcastIp(const uint8_t broadcastIp[4]);

// Copies the local address written into every envelope.
void IptvGetLocalIp(uint8_t out[4]);

// Sends one envelope holding the frame to the target over the selected transport.
void DataWrite(const uint8_t target[4], int transport, const uint8_t* frame, int32_t length);

// Receives one TCP connection's data or one UDP datagram, waiting at most one second.
// Returns the byte count, 0 when nothing arrived, a negative value when the receive failed.
int DataRead(int transport, uint8_t* buffer, int32_t size);

// The lock that serialises whole exchanges and each step of a scan.
void DataIoLock();
void DataIoUnlock();

// True when both the TCP listener and the UDP socket are open and bound.
bool IptvNetIsOpen();

// The address a send to target over the transport goes to: over UDP a target whose first
// octet is 255 becomes the stored broadcast address when one is set.
void IptvResolveDestination(const uint8_t target[4], int transport, uint8_t out[4]);

// Writes the envelope (marker, local address, reply port) and the frame into out, which holds
// IPTV_SEND_BUFFER_SIZE bytes. Returns the packet length, or -1 when the frame does not fit.
int32_t IptvBuildEnvelope(int transport, const uint8_t* frame, int32_t length, uint8_t* out);

// DataRead that, over TCP, takes a reply connection only from peer (any sender when null);
// connections from other addresses are closed and logged and the one-second wait goes on.
int DataReadFrom(int transport, uint8_t* buffer, int32_t size, const uint8_t peer[4]);
