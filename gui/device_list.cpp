/*
 * Builds and drives the table used for both the transmitter and the receiver list.
 * initDeviceListColumns() has to run before appendDeviceRow(), because it creates the columns and
 * the headers whose alignment the cells copy. A cell has its stored text and may have a shown text
 * under kShownTextRole: sorting compares the stored one, while painting and filtering use the
 * shown one. Sort order and filter are remembered, but rows appended or changed later follow them
 * only after reapply().
 */
#include "gui/device_list.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "gui/console_resources.h"

namespace orbel {

namespace {

struct ColumnLayout {
    const char* header;
    Qt::Alignment alignment;
    const char* sample;  // a typical long value: the column starts wide enough for it
};

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;

// The first three columns of each list; the columns from the MAC on are the same in both.
const ColumnLayout kTxColumns[COL_MAC] = {{"TX ID", Qt::AlignCenter, "TX ID"},
                                          {"Name", Qt::AlignCenter, "Conference Room 12"},
                                          {"TX ID", Qt::AlignCenter, "TX ID"}};
const ColumnLayout kRxColumns[COL_MAC] = {{"RX ID", Qt::AlignCenter, "RX ID"},
                                          {"Name", Qt::AlignCenter, "Conference Room 12"},
                                          {"TX Connected", Qt::AlignCenter, "12 · Conference Room"}};
// Indexed from COL_MAC, so the entries must stay in the order of the column constants. A new
// column needs an entry here and a place in kShownOrder; an entry left out at the end would have
// null texts.
const ColumnLayout kSharedColumns[int(kDeviceListColumns) - int(COL_MAC)] = {
    {"Mac", kLeft, "001EC04A1010"},
    {"IP", kLeft, "192.168.100.100"},
    {"Online", Qt::AlignCenter, "offline"},
    {"Link", Qt::AlignCenter, "Link Down"},
    {"HDCP", Qt::AlignCenter, "HDCP"},
    {"Video", Qt::AlignCenter, "Unlock"},
    {"Firmware", kLeft, "TX 2.4.1 / ENC 2.4.1"},
    {"Flags", kLeft, "group 12 shared by 2 Tx"}};

// With COL_MAC at 3, column 5 takes shared entry 2, Online, whichever list is asked for; columns 0
// to 2 depend on kind.
const ColumnLayout& layoutOf(ListKind kind, int column) {
    if (column >= COL_MAC) return kSharedColumns[column - COL_MAC];
    return kind == ListKind::Tx ? kTxColumns[column] : kRxColumns[column];
}

// Where the columns stand on the screen: what an installer checks first (the routing, whether
// the box answers, what is wrong with it) before the addresses and readings.
constexpr int kShownOrder[kDeviceListColumns] = {COL_DEVICE_ID, COL_NAME, COL_GROUP_ID,
                                                 COL_ONLINE,    COL_FLAGS, COL_IP,
                                                 COL_MAC,       COL_LINK, COL_HDCP,
                                                 COL_VIDEO,     COL_FIRMWARE};

// A cell that sorts numbers by value: "9" before "10".
class DeviceCell : public QTableWidgetItem {
public:
    explicit DeviceCell(const QString& text) : QTableWidgetItem(text) {}
    // Numbers come before other text in ascending order, which keeps the order consistent in mixed
    // columns: "9", then "12", then "12 · Conference Room", which does not parse as a number. An
    // empty cell counts as text and so follows the numbers.
    bool operator<(const QTableWidgetItem& other) const override {
        bool leftNumber = false;
        bool rightNumber = false;
        const qlonglong left = text().toLongLong(&leftNumber);
        const qlonglong right = other.text().toLongLong(&rightNumber);
        if (leftNumber && rightNumber) return left < right;
        if (leftNumber != rightNumber) return leftNumber;
        return QString::localeAwareCompare(text(), other.text()) < 0;
    }
};

// Draws a cell's shown text where it has one, so that the value the Update reads stays as it is.
class ShownTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base class sets option->text from the cell's stored text, so it must run before the
        // replacement below.
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant shown = index.data(kShownTextRole);
        if (shown.isValid()) option->text = shown.toString();
    }
};

}  // namespace

DeviceList::DeviceList(QWidget* parent) : QTableWidget(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(true);
    setWordWrap(false);
    setItemDelegate(new ShownTextDelegate(this));
    verticalHeader()->hide();
    // Sorting hangs on the header's signal and not on setSortingEnabled(), under which setItem()
    // could move a half-filled row and its remaining cells would land in another one.
    connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, &DeviceList::sortBy);
}

// Shared by both mouse handlers, which pass the signal to emit. A left click outside the cells is
// reported as row -1, column -1, so receivers must check before using the indexes.
void DeviceList::reportCell(const QMouseEvent* event, void (DeviceList::*signal)(int, int)) {
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    emit(this->*signal)(index.isValid() ? index.row() : -1, index.isValid() ? index.column() : -1);
}

void DeviceList::mouseReleaseEvent(QMouseEvent* event) {
    // The base class goes first, so the selection is up to date when the receivers of cellClick
    // look at it.
    QTableWidget::mouseReleaseEvent(event);
    reportCell(event, &DeviceList::cellClick);
}

// Qt sends press, release, double click, release, so cellClick is normally emitted both before and
// after cellDoubleClick.
void DeviceList::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableWidget::mouseDoubleClickEvent(event);
    reportCell(event, &DeviceList::cellDoubleClick);
}

QString DeviceList::shownText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    if (cell == nullptr) return {};
    const QVariant shown = cell->data(kShownTextRole);
    // The test is for a set role, not for a non-empty text: a shown text set to an empty string
    // hides the stored one, as it does when painted.
    return shown.isValid() ? shown.toString() : cell->text();
}

void DeviceList::sortBy(int column, Qt::SortOrder order) {
    m_sortColumn = column;
    m_sortOrder = order;
    sortItems(column, order);
}

void DeviceList::setFilter(const QString& text) {
    // A filter of spaces alone becomes empty and shows every row.
    m_filter = text.trimmed();
    reapply();
}

void DeviceList::reapply() {
    // A negative column means no sort was asked for, and the rows keep their present order. The
    // filter follows the sort because it sets visibility by row position.
    if (m_sortColumn >= 0) sortItems(m_sortColumn, m_sortOrder);
    applyFilter();
}

void DeviceList::applyFilter() {
    for (int row = 0; row < rowCount(); ++row) {
        bool shown = m_filter.isEmpty();
        for (int column = 0; column < columnCount() && !shown; ++column) {
            // Text in a hidden column must not keep a row, or the operator would see a match with
            // no visible reason, as with the device id in the transmitter list.
            if (isColumnHidden(column)) continue;
            shown = shownText(row, column).contains(m_filter, Qt::CaseInsensitive);
        }
        setRowHidden(row, !shown);
    }
}

int deviceRowHeight() {
    // The image can be loaded only once the resources are registered. The height is measured once
    // and kept, so a first call made too early would fix it at 0 for the whole run.
    initConsoleResources();
    static const int height = QPixmap(":/list_row.png").height();
    return height;
}

void initDeviceListColumns(DeviceList* list, ListKind kind) {
    list->setRowCount(0);
    // Later calls only empty the list, so column widths and the sort the operator chose survive a
    // refill.
    if (list->columnCount() == kDeviceListColumns) return;

    QHeaderView* rows = list->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Lowers the style's own minimum, which could otherwise make rows taller than the bitmap.
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(deviceRowHeight());

    list->setColumnCount(kDeviceListColumns);
    QHeaderView* header = list->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // No column is sorted until the operator asks: the lists keep the registry's order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    const QFontMetrics metrics = list->fontMetrics();
    // Room for the cell's margins and the header's sort arrow.
    const int padding = 3 * metrics.averageCharWidth();
    for (int column = 0; column < kDeviceListColumns; ++column) {
        auto* item = new QTableWidgetItem(QString::fromLatin1(layoutOf(kind, column).header));
        item->setTextAlignment(layoutOf(kind, column).alignment);
        list->setHorizontalHeaderItem(column, item);
        list->setColumnWidth(column,
                             metrics.horizontalAdvance(QString::fromUtf8(layoutOf(kind, column).sample)) +
                                 padding);
    }
    for (int visual = 0; visual < kDeviceListColumns; ++visual) {
        // Fills the places from left to right, so sections already placed do not move again. At
        // place 3, Online comes from place 5 and pushes Mac and IP to 4 and 5. Only the display
        // changes: the column constants still address the same cells.
        header->moveSection(header->visualIndex(kShownOrder[visual]), visual);
    }
    // A transmitter's device id has no use on the scan page's list.
    list->setColumnHidden(COL_DEVICE_ID, kind == ListKind::Tx);
}

void appendDeviceRow(DeviceList* list, const DeviceRow& row) {
    const int index = list->rowCount();
    list->insertRow(index);
    for (int column = 0; column < kDeviceListColumns; ++column) {
        // Only the first four values, up to the MAC, are taken from the row; the remaining cells
        // start empty but exist, so later code can set their text. DeviceCell is what gives the
        // column its numeric sorting.
        auto* item = new DeviceCell(column < 4 ? QString::fromStdString(row[column]) : QString());
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        const QTableWidgetItem* header = list->horizontalHeaderItem(column);
        if (header != nullptr) item->setTextAlignment(Qt::Alignment(header->textAlignment()));
        list->setItem(index, column, item);
    }
}

}  // namespace orbel
