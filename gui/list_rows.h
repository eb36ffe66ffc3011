#pragma once

#include "modes/row_list.h"

namespace orbel {

class DeviceList;

// A device list seen as rows of four UTF-8 cells: what the mode store reads and writes and
// what the commit of edits compares with the registry.
class ListRows : public RowList {
public:
    // Reads and writes the cells of list.
    explicit ListRows(DeviceList* list) : m_list(list) {}

    // RowList over the list's cells.
    int rowCount() const override;
    std::string cell(int row, int column) const override;
    void clearRows() override;
    void appendRow(const DeviceRow& row) override;

private:
    DeviceList* m_list;
};

}  // namespace orbel
