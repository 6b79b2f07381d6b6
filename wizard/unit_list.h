// The unit list's side of discovery: each unit found becomes one row of
// ListBox1, unless its MAC is listed already. Rows are gathered and appended
// in one insertion, so that a burst of replies costs the list one layout.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace proto {
struct DiscoveredUnit;
}
namespace ui {
class ListView;
}

namespace wizard {

// The most rows one scan lists. The broadcast reaches one network segment,
// and no working segment is larger than a /16 (65,534 hosts); past this a
// host that floods the scan with made-up units costs no more memory (about
// 75 MB at this many rows).
inline constexpr int max_listed_units = 65536;

// Rows of found units for the unit list, appended together by flush().
class UnitRows {
public:
    explicit UnitRows(ui::ListView& units);
    UnitRows(const UnitRows&) = delete;
    UnitRows& operator=(const UnitRows&) = delete;
    ~UnitRows() { flush(); }

    // Gathers the unit's row, numbered as if every row gathered before it
    // had been appended: "No" its index + 1, the unit's texts in their
    // columns, "IP Value" the address as a signed 32-bit decimal, "Index
    // Value" the index of the row appended last before it + 101. Drops the
    // unit (false) when its MAC is listed or gathered already (whole text),
    // or when the list is full.
    bool add(const proto::DiscoveredUnit& unit);
    // No more rows fit.
    bool full() const;
    bool empty() const { return rows_.isEmpty(); }
    // Appends the gathered rows to the list in one insertion, every cell
    // with border style 2 on its bottom and right edges.
    void flush();
    // Forgets the gathered rows.
    void discard();
    // The list they are for; null once it is gone.
    ui::ListView* list() const;

private:
    int next_row() const;

    QPointer<ui::ListView> units_;
    QList<QStringList> rows_;
    QSet<QString> macs_;  // of the gathered rows
};

// Found units on their way into the unit list. Their rows are gathered and
// listed together: soon after the first one when nothing was listed for a
// while, and then at most once per interval while more come, so that units
// trickling in one by one cost the view one layout and one paint per
// interval, not one per unit.
class UnitListing {
public:
    static constexpr int interval_ms = 25;

    UnitListing();
    UnitListing(const UnitListing&) = delete;
    UnitListing& operator=(const UnitListing&) = delete;

    // Gathers the unit's row for `list` as UnitRows::add does (false:
    // dropped). Rows gathered for another list are listed first.
    bool add(ui::ListView& list, const proto::DiscoveredUnit& unit);
    // The list that rows are gathered for is full.
    bool full() const { return rows_ && rows_->full(); }
    // Lists the gathered rows now.
    void flush();
    // Forgets the gathered rows: their list is being emptied.
    void discard();

private:
    std::optional<UnitRows> rows_;
    QTimer timer_;          // the next listing
    QElapsedTimer since_;   // since the last listing
};

}  // namespace wizard
