#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace orbel {

// The four cells of a device row, in column order.
enum DeviceColumn : int {
    COL_DEVICE_ID = 0,
    COL_NAME = 1,
    COL_GROUP_ID = 2,
    COL_MAC = 3,
};

using DeviceRow = std::array<std::string, 4>;

// A list of rows of four text cells (UTF-8): what a device list shows and what a mode stores.
// The Qt lists, the command line and the tests each provide one.
class RowList {
public:
    virtual ~RowList() = default;
    virtual int rowCount() const = 0;
    virtual std::string cell(int row, int column) const = 0;
    virtual void clearRows() = 0;
    virtual void appendRow(const DeviceRow& row) = 0;

    // Puts a row at position (0 = first; at or past the end appends). Lists that can insert in
    // place override this; the fallback rebuilds the list through the other operations.
    virtual void insertRow(int position, const DeviceRow& row) {
        std::vector<DeviceRow> rows;
        for (int i = 0; i < rowCount(); ++i) {
            rows.push_back({cell(i, COL_DEVICE_ID), cell(i, COL_NAME), cell(i, COL_GROUP_ID),
                            cell(i, COL_MAC)});
        }
        const auto at = std::min(static_cast<size_t>(std::max(position, 0)), rows.size());
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), row);
        clearRows();
        for (const DeviceRow& r : rows) appendRow(r);
    }
};

// A plain in-memory row list.
class VectorRowList : public RowList {
public:
    VectorRowList() = default;
    explicit VectorRowList(std::vector<DeviceRow> rows) : m_rows(std::move(rows)) {}

    int rowCount() const override { return static_cast<int>(m_rows.size()); }
    std::string cell(int row, int column) const override { return m_rows.at(row).at(column); }
    void clearRows() override { m_rows.clear(); }
    void appendRow(const DeviceRow& row) override { m_rows.push_back(row); }
    void insertRow(int position, const DeviceRow& row) override {
        const auto at = std::min(static_cast<size_t>(std::max(position, 0)), m_rows.size());
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(at), row);
    }

    const std::vector<DeviceRow>& rows() const { return m_rows; }

private:
    std::vector<DeviceRow> m_rows;
};

}  // namespace orbel
