/*
 * Checks which crosspoints the routing matrix marks and which rows and columns its filter keeps,
 * without any widget or console. Device records are built from short text specs and given to a
 * RoutingMatrixModel, whose headers and marks are then read back as strings that compare in one
 * step. One test runs a table of box sets and filters. The other takes a single model through a
 * pending route, its clearing and changed records, so there each step starts from the state the
 * step before left.
 */
#include <QtTest>
#include <cstring>
#include <vector>

#include "page_suites.h"
#include "gui/routing_matrix_model.h"

namespace orbel {

namespace {

// Boxes as "Name:group": Tx i has MAC 024F0A4D01 and i + 1, Rx i 024F0A4D01 and 0x10 + i.
std::vector<DeviceInfo> boxes(const QStringList& specs, bool tx) {
    // Tx and Rx addresses stay apart only up to 15 Tx: the sixteenth (i = 15) would end in 0x10,
    // the last byte of the first Rx.
    std::vector<DeviceInfo> records;
    for (int i = 0; i < specs.size(); ++i) {
        // Zeroed first, because the name is copied without a terminator: the zero bytes left
        // behind a shorter name end it.
        DeviceInfo box{};
        const QByteArray name = specs[i].section(':', 0, 0).toUtf8();
        std::memcpy(box.name, name.constData(), static_cast<size_t>(name.size()));
        box.groupId = static_cast<uint16_t>(specs[i].section(':', 1, 1).toInt());
        box.deviceType = tx ? 1 : 0;
        const uint8_t last = static_cast<uint8_t>(tx ? i + 1 : 0x10 + i);
        const uint8_t mac[6] = {0x02, 0x4F, 0x0A, 0x4D, 0x01, last};
        std::memcpy(box.macAddress, mac, 6);
        const uint8_t ip[4] = {10, 77, 1, last};
        std::memcpy(box.ipAddress, ip, 4);
        records.push_back(box);
    }
    return records;
}

QStringList columnHeaders(const RoutingMatrixModel& model) {
    QStringList headers;
    for (int c = 0; c < model.columnCount(); ++c) {
        headers << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    return headers;
}

// Each row as "header|marks": . no route, R the route, S a route on a group Tx share, P sending.
QStringList rowsShown(const RoutingMatrixModel& model) {
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QString marks;
        for (int c = 0; c < model.columnCount(); ++c) {
            // The mark's numeric value is the index into this string, so the letters must stay in
            // the order of the enum's values, 0 to 3.
            marks += QString(".RSP").at(static_cast<int>(model.mark(r, c)));
        }
        rows << model.headerData(r, Qt::Vertical, Qt::DisplayRole).toString() + "|" + marks;
    }
    return rows;
}

}  // namespace

// The routing matrix's model on records of its own: which crosspoints are marked, and what
// the filter keeps.
class TestRoutingMatrix : public QObject {
    Q_OBJECT
private slots:
    void marksAndFilter_data();
    void marksAndFilter();
    void changedBoxMovesItsMark();
};

void TestRoutingMatrix::marksAndFilter_data() {
    QTest::addColumn<QStringList>("tx");
    QTest::addColumn<QStringList>("rx");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("rows");

    const QStringList tx{"Player:5", "Camera:6"};
    const QStringList rx{"Lobby:5", "Bar:6"};
    const QStringList both{"Player\n5", "Camera\n6"};
    QTest::newRow("each Rx on its Tx")
        << tx << rx << "" << both << QStringList{"Lobby · 5|R.", "Bar · 6|.R"};
    // Hall sits on group 9 while the one Tx is on 5, so its header gets the "no Tx" suffix and its
    // row has no mark.
    QTest::newRow("no Tx on the group")
        << QStringList{"Player:5"} << QStringList{"Hall:9"} << "" << QStringList{"Player\n5"}
        << QStringList{"Hall · 9 · no Tx|."};
    // Both Tx on group 7 get S rather than R, as neither is the sole source of Twin. Player on
    // group 5 stays unmarked.
    QTest::newRow("two Tx on one group: both marked")
        << QStringList{"Deck:7", "Deck Two:7", "Player:5"} << QStringList{"Twin:7"} << ""
        << QStringList{"Deck\n7", "Deck Two\n7", "Player\n5"} << QStringList{"Twin · 7|SS."};
    QTest::newRow("Rx name: every Tx stays")
        << tx << rx << "lob" << both << QStringList{"Lobby · 5|R."};
    // The filter ignores case and narrows the two sides separately: "CAM" leaves one column, yet
    // Lobby keeps its row, now without its mark because Player's column is gone.
    QTest::newRow("Tx name: every Rx stays")
        << tx << rx << "CAM" << QStringList{"Camera\n6"} << QStringList{"Lobby · 5|.", "Bar · 6|R"};
    // The blanks around the 6 are ignored. Here both sides have a match, Camera and Bar, so both
    // are narrowed.
    QTest::newRow("group id") << tx << rx << " 6 " << QStringList{"Camera\n6"}
                              << QStringList{"Bar · 6|R"};
    // The address ends in 0x11, which boxes() gives to the Rx at index 1, so the row of Bar stays.
    // No Tx has it, so both columns stay.
    QTest::newRow("MAC") << tx << rx << "024f0a4d0111" << both << QStringList{"Bar · 6|.R"};
    QTest::newRow("nothing matches: all stay")
        << tx << rx << "zzz" << both << QStringList{"Lobby · 5|R.", "Bar · 6|.R"};
}

void TestRoutingMatrix::marksAndFilter() {
    QFETCH(QStringList, tx);
    QFETCH(QStringList, rx);
    QFETCH(QString, filter);
    RoutingMatrixModel model;
    model.setBoxes(boxes(tx, true), boxes(rx, false));
    model.setFilter(filter);
    QTEST(columnHeaders(model), "columns");
    QTEST(rowsShown(model), "rows");
}

void TestRoutingMatrix::changedBoxMovesItsMark() {
    RoutingMatrixModel model;
    const std::vector<DeviceInfo> tx = boxes({"Player:5", "Camera:6"}, true);
    std::vector<DeviceInfo> rx = boxes({"Lobby:5", "Bar:6"}, false);
    model.setBoxes(tx, rx);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Lobby keeps its R at Player while the P appears at Camera, the Tx on the group being sent.
    model.setPending(rx[0], 6);
    QCOMPARE(rowsShown(model), (QStringList{"Lobby · 5|RP", "Bar · 6|.R"}));
    model.clearPending(rx[0]);
    // The record changes first, since the model learns the new group only from the records handed
    // to updateBox().
    rx[0].groupId = 6;
    model.updateBox(macOf(rx[0]), tx, rx);
    QCOMPARE(rowsShown(model), (QStringList{"Lobby · 6|.R", "Bar · 6|.R"}));
    // Three calls since the spy was set, setPending, clearPending and updateBox, give three
    // signals in total.
    QCOMPARE(changed.count(), 3);

    // Another box's MAC changes nothing.
    rx[1].groupId = 9;
    model.updateBox(macOf(tx[0]), tx, rx);
    QCOMPARE(rowsShown(model), (QStringList{"Lobby · 6|.R", "Bar · 6|.R"}));

    // A Tx that moves takes its marks along, and the Rx it leaves say that no Tx is there.
    std::vector<DeviceInfo> moved = tx;
    moved[1].groupId = 8;
    // The records in rx still hold group 9 for Bar, but its row goes on showing 6: only the box
    // whose MAC is passed is read again.
    model.updateBox(macOf(tx[1]), moved, rx);
    QCOMPARE(columnHeaders(model), (QStringList{"Player\n5", "Camera\n8"}));
    QCOMPARE(rowsShown(model), (QStringList{"Lobby · 6 · no Tx|..", "Bar · 6 · no Tx|.."}));
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestRoutingMatrix)
#include "test_routing_matrix.moc"
