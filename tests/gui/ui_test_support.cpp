#include "ui_test_support.h"

#include <QApplication>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>
#include <cstring>

#include "gui/device_list.h"
#include "net/registry.h"
#include "protocol/message.h"

namespace orbel {

void addBox(const TestBox& box) {
    uint8_t payload[IPTV_DEVICE_RECORD_SIZE] = {};
    std::memcpy(payload, box.name.constData(), std::min<size_t>(box.name.size(), 32));
    const uint8_t ip[4] = {192, 168, 50, box.lastIpByte};
    std::memcpy(payload + 32, ip, 4);
    payload[38] = static_cast<uint8_t>(box.group >> 8);
    payload[39] = static_cast<uint8_t>(box.group & 0xFF);
    payload[40] = static_cast<uint8_t>(box.type);
    const uint8_t mac[6] = {0x00,           0x1E, 0xC0, 0x4A, static_cast<uint8_t>(box.type),
                            box.lastMacByte};
    std::memcpy(payload + 44, mac, 6);
    payload[50] = static_cast<uint8_t>(box.deviceId);
    const IptvReply reply{255, payload, IPTV_DEVICE_RECORD_SIZE, REPLY_OK};
    IptvAddScannedDevice(&reply);
}

void clearRegistry() {
    IptvClearDeviceArray(1);
    IptvClearDeviceArray(0);
}

ScanBackend scriptedBackend(std::function<void(int, int)> scan) {
    return {[] {}, std::move(scan)};
}

DeviceList* txListOf(const QWidget* page) { return page->findChild<DeviceList*>("txList"); }

DeviceList* rxListOf(const QWidget* page) { return page->findChild<DeviceList*>("rxList"); }

QStringList columnTexts(const DeviceList* list, int column) {
    QStringList texts;
    for (int row = 0; row < list->rowCount(); ++row) {
        const QTableWidgetItem* item = list->item(row, column);
        texts << (item != nullptr ? item->text() : QString());
    }
    return texts;
}

QPoint cellCentre(const DeviceList* list, int row, int column) {
    return list->visualRect(list->model()->index(row, column)).center();
}

void onNextModal(std::function<void(QWidget*)> action) {
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto* timer = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, before, tries, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != before && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

}  // namespace orbel
