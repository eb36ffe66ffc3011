#pragma once

#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "gui/scan_backend.h"

class QWidget;

namespace orbel {

class DeviceList;

// One box as a test puts it into the registry through a discovery reply payload.
struct TestBox {
    int type;  // 1 Tx, 0 Rx
    QByteArray name;
    int group;
    int deviceId;
    uint8_t lastMacByte;
    uint8_t lastIpByte;
};

// Adds the box to the registry as a discovery reply of 51 bytes would.
void addBox(const TestBox& box);

// Empties both registry arrays.
void clearRegistry();

// A scan that never touches the network: scan replaces the discovery scan.
ScanBackend scriptedBackend(std::function<void(int kind, int milliseconds)> scan);

// The Tx list and the Rx list of a page.
DeviceList* txListOf(const QWidget* page);
DeviceList* rxListOf(const QWidget* page);

// The texts of one column of a list, top to bottom.
QStringList columnTexts(const DeviceList* list, int column);

// The centre of a cell in the list's viewport.
QPoint cellCentre(const DeviceList* list, int row, int column);

// Runs action on the next modal dialog that opens (other than the one active now), within a few
// seconds; returns at once, the action runs from the event loop.
void onNextModal(std::function<void(QWidget* dialog)> action);

}  // namespace orbel
